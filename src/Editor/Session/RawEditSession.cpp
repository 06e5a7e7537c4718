// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEditSession.h"

#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Editor/Persist/SettingsSignature.h"
#include "Editor/Sidecar/DevelopSidecarWrite.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/System/PendingWrites.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/Logging/Log.h"

#include <utility>

namespace vt {

using RawDevelopClipboard::Payload;

std::shared_ptr<RawEditSession> RawEditSession::make(RawEngine engine, URL fileURL, RawEditSettingsView& view) {
    return std::shared_ptr<RawEditSession>(new RawEditSession(engine, std::move(fileURL), view));
}

RawEditSession::RawEditSession(RawEngine engine, URL fileURL, RawEditSettingsView& view)
    : engine_(engine), fileURL_(std::move(fileURL)), view_(view) {
    applyContext.resolveLUT = [](const std::optional<std::string>& name, const std::optional<std::string>& path) {
        return LUTLibrary::shared().resolveLUTURL(name, path);
    };
}

namespace {

template <class T>
void takeChanged(T& into, const T& before, const T& after) {
    if (!(after == before)) into = after;
}

// The settings read with every field the user changed between `before` and `after` laid
// over them; sliders count one by one.
Payload layChangesOver(Payload read, const Payload& before, const Payload& after) {
    for (std::size_t i = 0; i < read.values.size() && i < before.values.size() && i < after.values.size(); ++i)
        takeChanged(read.values[i], before.values[i], after.values[i]);
    takeChanged(read.profileName, before.profileName, after.profileName);
    takeChanged(read.preserveHighlights, before.preserveHighlights, after.preserveHighlights);
    takeChanged(read.preserveColors, before.preserveColors, after.preserveColors);
    takeChanged(read.printSimulation, before.printSimulation, after.printSimulation);
    takeChanged(read.cmykSimulation, before.cmykSimulation, after.cmykSimulation);
    // Path and name name one LUT together.
    if (after.lutPath != before.lutPath || after.lutName != before.lutName) {
        read.lutPath = after.lutPath;
        read.lutName = after.lutName;
    }
    takeChanged(read.toneCurve, before.toneCurve, after.toneCurve);
    takeChanged(read.straighten, before.straighten, after.straighten);
    takeChanged(read.crop, before.crop, after.crop);
    takeChanged(read.lutDomain, before.lutDomain, after.lutDomain);
    takeChanged(read.lutEnabled, before.lutEnabled, after.lutEnabled);
    // The parameters belong to their plug-in.
    if (after.ofxPlugin != before.ofxPlugin || after.ofxParams != before.ofxParams) {
        read.ofxPlugin = after.ofxPlugin;
        read.ofxParams = after.ofxParams;
    }
    takeChanged(read.ofxEnabled, before.ofxEnabled, after.ofxEnabled);
    takeChanged(read.colorWheels, before.colorWheels, after.colorWheels);
    takeChanged(read.hslCurves, before.hslCurves, after.hslCurves);
    takeChanged(read.wheelsEnabled, before.wheelsEnabled, after.wheelsEnabled);
    takeChanged(read.hslEnabled, before.hslEnabled, after.hslEnabled);
    takeChanged(read.denoise, before.denoise, after.denoise);
    return read;
}

}  // namespace

// One load in flight: its reads, what they deliver and what receives the profile list.
struct RawEditSession::PendingLoad {
    platform::DispatchGroup reads;
    Payload settings;
    std::vector<RawColorProfiles::Entry> profiles;
    ProfileInstaller installProfiles;
};

std::function<void(std::string_view)>& RawEditSession::readHookForTesting() {
    static platform::detail::NoDestructor<std::function<void(std::string_view)>> hook;
    return *hook;
}

void RawEditSession::loadSidecarSettings(ProfileInstaller installProfiles) {
    // A load still running is replaced: its settings never reach the view.
    persistHeld_ = false;
    settingsBeforeLoad_ = currentPayload();

    // Both reads touch the disk (the profile folders may be large or on a slow mount), so
    // neither runs on the main thread. They write only their own fields of the load, which
    // the main queue reads once the group has ended.
    auto load = std::make_shared<PendingLoad>();
    load->installProfiles = std::move(installProfiles);
    PendingLoad* const target = load.get();
    if (load->installProfiles) {
        load->reads.async(platform::DispatchQueue::global(platform::QoS::userInitiated), [target] {
            if (const auto& hook = readHookForTesting()) hook("profiles");
            target->profiles = RawColorProfiles::all();
        });
    }
    // On the sidecar queue, so that a write this window queued earlier has landed.
    load->reads.async(rawEditXMPQueue(engine_), [target, image = fileURL_] {
        if (const auto& hook = readHookForTesting()) hook("sidecar");
        XMPSidecarManager manager;
        const std::optional<XMPMetadata> xmp = manager.metadata(image);
        target->settings = RawDevelopClipboard::payloadFromXMP(xmp ? xmp->cameraRawSettings : std::nullopt);
    });
    pending_ = load;
    load->reads.notify(platform::DispatchQueue::main(), [weak = weak_from_this(), load] {
        const auto self = weak.lock();
        if (self && self->pending_ == load) self->finishLoad();
    });
}

void RawEditSession::finishLoadingNow() {
    if (!pending_) return;
    // The reads are short; this waits only when the window is left right after it opened.
    pending_->reads.wait();
    finishLoad();
}

void RawEditSession::finishLoad() {
    const std::shared_ptr<PendingLoad> load = std::exchange(pending_, nullptr);
    // The view as the user left it while the reads ran: those changes stay.
    const Payload edited = currentPayload();
    if (load->installProfiles) load->installProfiles(load->profiles);
    // What the sidecar holds, not what the view makes of it.
    persistedSignature_ = settingsSignature(load->settings);
    applyPayload(load->settings);
    view_.setAppliedPresetName(std::nullopt);
    historyOpeningPayload_ = currentPayload();
    if (edited.sortedJSONData() != settingsBeforeLoad_.sortedJSONData())
        applyPayload(layChangesOver(load->settings, settingsBeforeLoad_, edited));
    if (std::exchange(persistHeld_, false)) persist();
}

Payload RawEditSession::currentPayload() const { return vt::currentPayload(view_); }

void RawEditSession::applyPayload(const Payload& payload) { vt::applyPayload(view_, payload, applyContext); }

void RawEditSession::persist() {
    if (pending_) {
        VT_BLOG("💾 persist: held until the sidecar of " + platform::lastPathComponent(fileURL_) + " is read");
        persistHeld_ = true;
        return;
    }
    Payload settings = currentPayload();
    std::string signature = settingsSignature(settings);
    if (signature == persistedSignature_) {
        VT_BLOG("💾 persist: skipped (signature unchanged)");
        return;
    }
    std::string previous = std::exchange(persistedSignature_, signature);
    VT_BLOG("💾 persist: writing sidecar for " + platform::lastPathComponent(fileURL_));
    rawEditXMPQueue(engine_)->async([weak = weak_from_this(), image = fileURL_, settings = std::move(settings),
                                     signature = std::move(signature), previous = std::move(previous)] {
        const DevelopSidecarWriteOutcome outcome = writeDevelopSidecar(image, settings);
        if (outcome.kind != DevelopSidecarWriteOutcome::Kind::failed) return;
        platform::onMain([weak, image, error = outcome.error, signature, previous] {
            const auto self = weak.lock();
            if (!self) return;
            // Forget the failed settings so the next commit tries again, unless a later
            // commit has already taken their place.
            if (self->persistedSignature_ == signature) self->persistedSignature_ = previous;
            if (self->onSidecarWriteFailed) self->onSidecarWriteFailed(sidecarWriteFailedMessage(image, error));
        });
    });
}

void RawEditSession::recordHistoryIfChanged(const URL& image) {
    // The opening settings, and any commit held for them, are needed now.
    finishLoadingNow();
    if (!historyOpeningPayload_) return;
    const Payload opening = std::move(*historyOpeningPayload_);
    historyOpeningPayload_.reset();
    Payload current = currentPayload();
    const auto before = opening.sortedJSONData();
    const auto after = current.sortedJSONData();
    if (before && after && *before == *after) {
        VT_BLOG("🕘 history: " + platform::lastPathComponent(image) + " left unchanged — no version");
        return;
    }
    // The window closes as the program quits, too: from here until the version is on disk
    // the quit waits for it, and nothing on the way goes through the main queue, which no
    // longer runs then.
    auto pending = std::make_shared<platform::PendingWrites::Scope>("edit history of " +
                                                                    platform::lastPathComponent(image));
    const Date savedAt = platform::Clock::current().now();
    view_.developedSnapshot(
        kHistorySnapshotLongEdge,
        [settings = std::move(current), image, savedAt, pending](platform::Picture snapshot) mutable {
            recordHistoryVersion(std::move(snapshot), std::move(settings), image, savedAt, std::move(pending));
        },
        RawEditSettingsView::SnapshotDelivery::renderingThread);
}

void RawEditSession::recordHistoryVersion(platform::Picture snapshot, Payload settings, URL image, Date savedAt,
                                          std::shared_ptr<platform::PendingWrites::Scope> pending) {
    RawEditHistory::queue()->async([snapshot = std::move(snapshot), settings = std::move(settings),
                                    image = std::move(image), savedAt, pending = std::move(pending)] {
        RawEditHistory::record(image, savedAt, settings, std::nullopt, snapshot);
    });
}

std::string sidecarWriteFailedMessage(const std::filesystem::path& image, const std::string& error) {
    return "The develop settings of “" + platform::lastPathComponent(image) +
           "” could not be saved to its sidecar: " + error;
}

}  // namespace vt
