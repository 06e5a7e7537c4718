// SPDX-License-Identifier: GPL-3.0-or-later
// PBSkiaRawEditView: develop snapshots and saving developed copies beside the photograph.
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include "Develop/Export/OFXRenderHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Film/OFXBakeCapture.h"
#include "SkiaRaw/Render/DevelopedThumbnail.h"
#include "SkiaRaw/Save/DevelopedCopyNaming.h"
#include "SkiaRaw/Save/DevelopedSaveJob.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace {

// Only the save path shows this text; the thumbnail and pixel paths report an unreadable LUT by
// delivering a default-constructed result instead.
constexpr const char* kLUTUnreadableStatus = "Save failed (LUT unreadable)";

// A develop captured while the LUT's file was still being read reads it now, off the main
// thread, rather than coming out without the look the user chose. False when the file cannot
// be read as a LUT: the develop then fails instead.
bool completePendingLUT(const std::optional<PendingLUT>& pending, PBAdjustValues& values) {
    // Nothing pending counts as success, so callers can run this on every develop without checking
    // first.
    if (!pending) return true;
    // Writes into the caller's values, so it has to run on the job's own copy and before that job
    // is rendered.
    if (pending->completeInto(values)) return true;
    VT_LOG("[PBRawDevelopRenderer] LUT unreadable: " + pending->file);
    return false;
}

}  // namespace

// Gathers the develop settings up front, on the calling thread, so the queued work reads them from
// its job instead of from the view's members while the user goes on editing.
PBDevelopSnapshot PBSkiaRawEditView::developSnapshot() {
    PBDevelopSnapshot s;
    s.source = images_.fullRaster;
    s.path = url_.string();
    s.effect = pbDevelopRuntimeEffect();
    // The same record as a film-engine bake, so a copy matches the look on screen.
    s.values = pbFilmDevelopValues(model_);
    // The values may still lack their LUT at this point. Whoever renders from the snapshot must
    // pass both through completePendingLUT first.
    s.pendingLUT = model_.colors().pendingLUT();
    s.profile = model_.profiles().iccBytes();
    s.preserveHighlights = model_.preserveHighlights();
    s.straighten = images_.straightenDeg;
    s.cropLeft = images_.cropL;
    s.cropTop = images_.cropT;
    s.cropRight = images_.cropR;
    s.cropBottom = images_.cropB;
    // With the film engine off, both plugin fields keep their defaults.
    if (film_->enabled()) {
        s.pluginIdentifier = film_->identifier();
        s.pluginParams = film_->params();
    }
    s.render = pbHostOFXRenderBlock();
    return s;
}

// A missing completion makes this a no-op. A non-positive edge or a missing raster delivers an
// empty picture immediately on the calling thread, whatever onMainQueue says; otherwise the answer
// comes later from the film-engine queue or the main queue.
void PBSkiaRawEditView::developedSnapshotWithLongEdge(int longEdge, std::function<void(platform::Picture)> completion,
                                                      bool onMainQueue) {
    if (!completion) return;
    if (longEdge <= 0 || !images_.fullRaster) {
        completion({});
        return;
    }
    const PBDevelopSnapshot snapshot = developSnapshot();
    PBDevelopedThumbnailJob job;
    job.raster = images_.fullRaster;
    job.longEdge = longEdge;
    job.values = snapshot.values;
    job.preserveHighlights = snapshot.preserveHighlights;
    job.plugin = snapshot.pluginIdentifier;
    // The params are unset when the film engine is off, and the job then gets an empty map.
    job.params = snapshot.pluginParams.value_or(ValueMap{});
    // The film-engine queue: snapshots and bakes of one view never run at the same time.
    ofxQueue_->async([job = std::move(job), pending = snapshot.pendingLUT, completion = std::move(completion),
                      onMainQueue]() mutable {
        platform::Picture picture;
        if (completePendingLUT(pending, job.values))
            picture = pbDevelopedThumbnail(job, [](const std::string& line) { VT_LOG(line); });
        // Here the completion runs on the film-engine queue itself, so it holds up later snapshots
        // and bakes until it returns.
        if (!onMainQueue) {
            completion(std::move(picture));
            return;
        }
        platform::onMain([completion, picture = std::move(picture)] { completion(picture); });
    });
}

// Works on a global queue, not the film-engine one, and always completes on the main queue. The
// pixels stay default-constructed if the pending LUT cannot be read.
void PBSkiaRawEditView::developedPixelsInEightBit(bool eightBit,
                                                  std::function<void(const PBDevelopedPixels&)> completion) {
    if (!completion) return;
    PBDevelopedSaveJob job;
    job.snapshot = developSnapshot();
    job.orientation = images_.xmpOrientation;
    job.denoise = model_.denoise();
    job.photo = url_;
    job.decoders = decoder_.backend();
    job.engine = decoder_.engine();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        ->async([job = std::move(job), eightBit, completion = std::move(completion)]() mutable {
            PBDevelopedPixels pixels;
            if (completePendingLUT(job.snapshot.pendingLUT, job.snapshot.values))
                pixels = pbDevelopedPixels(job, eightBit);
            platform::onMain([completion, pixels = std::move(pixels)] { completion(pixels); });
        });
}

// Prefers a host that answers the render message and otherwise falls back to the built-in
// renderer. The choice is made when the snapshot is taken, not when the render runs.
PBOFXRenderCallable PBSkiaRawEditView::pbHostOFXRenderBlock() {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::renderOFXPlugin, h)) {
        // The callable travels inside queued jobs, so it holds the host weakly and does not
        // prolong its life.
        std::weak_ptr<PBCameraRawHost> weakHost = h;
        std::weak_ptr<int> alive = alive_;
        PBSkiaRawEditView* self = this;
        return [weakHost, alive, self](const std::string& identifier, float* rgba, int width, int height,
                                       const ValueMap& params) -> std::optional<std::string> {
            const auto host = weakHost.lock();
            const auto viewAlive = alive.lock();
            // Both can disappear between snapshot and render; the render then ends with this
            // message instead of calling through self.
            if (!host || !viewAlive) return std::string("Camera Raw host went away");
            return host->editViewRenderOFXPlugin(*self, identifier, rgba, width, height, Value(params));
        };
    }
    // Captures nothing from the view, so one instance, built on first use, serves every view.
    static const PBOFXRenderCallable shared = [](const std::string& identifier, float* rgba, int width, int height,
                                                 const ValueMap& params) {
        return pbRenderOFXPlugin(identifier, rgba, width, height, params);
    };
    return shared;
}

std::filesystem::path PBSkiaRawEditView::developedURLWithSuffix(const std::string& suffix,
                                                                const std::string& extension) const {
    return pbDevelopedURL(url_, suffix, extension);
}

void PBSkiaRawEditView::saveDevelopedInMode(int mode) {
    // The saving flag admits one save at a time. It is set below before the work is queued and
    // cleared in the final main-queue block.
    if (model_.statusLine().saving()) return;
    if (!images_.displayImage) {
        setStatus("Still decoding…");
        return;
    }
    // Any unrecognised mode becomes the profile TIFF, so the job only ever carries one of three
    // modes.
    if (mode != kSaveModeSRGBTIFF && mode != kSaveModeHDR) mode = kSaveModeProfileTIFF;
    model_.statusLine().setSaving(true);
    saveProgress_ = 0;
    setNeedsRender();

    const bool hdr = mode == kSaveModeHDR;
    PBDevelopedSaveJob job;
    // HDR gives "_dev_hdr" with "heic"; both TIFF modes give "_dev" with "tif", so they ask for
    // the same name.
    job.output = developedURLWithSuffix(hdr ? "_dev_hdr" : "_dev", hdr ? "heic" : "tif");
    job.snapshot = developSnapshot();
    job.orientation = images_.xmpOrientation;
    job.denoise = model_.denoise();
    job.mode = mode;
    job.photo = url_;
    job.decoders = decoder_.backend();
    job.engine = decoder_.engine();

    // The view may be destroyed while the save runs. Nothing here cancels the job then; the token
    // only lets the main-queue blocks skip their updates.
    std::weak_ptr<int> alive = alive_;
    PBSkiaRawEditView* self = this;
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([job = std::move(job), alive, self]() mutable {
        const auto progress = [alive, self](float value) {
            // Progress is reported from the worker, so the view's fields are changed only after
            // hopping to the main queue.
            platform::onMain([alive, self, value] {
                if (!alive.lock()) return;
                self->saveProgress_ = value;
                self->setNeedsRender();
            });
        };
        PBDevelopedSaveResult result;
        if (completePendingLUT(job.snapshot.pendingLUT, job.snapshot.values))
            result = pbRunDevelopedSave(job, progress);
        else
            result.message = kLUTUnreadableStatus;
        platform::onMain([alive, self, message = std::move(result.message)] {
            if (!alive.lock()) return;
            // Success and failure both end here. Without this reset, the check at the top would
            // refuse every later save.
            self->model_.statusLine().setSaving(false);
            // Progress runs from 0 at the start of a save, and -1 marks that none is running.
            self->saveProgress_ = -1;
            self->setStatus(message);
        });
    });
}

}  // namespace vt
