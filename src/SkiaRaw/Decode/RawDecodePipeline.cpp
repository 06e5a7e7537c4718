// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawDecodePipeline.h"

#include "Platform/Dispatch/MainQueue.h"

namespace vt {

namespace {

// What every step of one start() shares.
struct Road {
    std::string path;
    bool denoise = false;
    RawDecodeEngine engine = RawDecodeEngine::bridge;
    // The counter's value when start() was called; the road is current only while the counter
    // still equals it.
    std::uint64_t generation = 0;
    // Shared with the pipeline, so a queued step can still read it after the pipeline is
    // destroyed.
    std::shared_ptr<std::atomic<std::uint64_t>> counter;
    // Weak, so that a queued or running road does not keep its owner alive.
    std::weak_ptr<const void> owner;
    std::shared_ptr<RawDecodeBackend> backend;
    RawDecodePipeline::Sink sink;

    bool current() const {
        // Any advance of the counter makes the road stale for good, since the counter only goes
        // up.
        return !owner.expired() && counter->load(std::memory_order_acquire) == generation;
    }
    // Runs `deliver` on the main queue when the road is still current there.
    void post(std::function<void(const RawDecodePipeline::Sink&)> deliver) const {
        // The main queue may run this after the decode step has ended, so it takes its own copy of
        // the road. The check is made there again because the generation can advance between
        // posting and running.
        auto self = *this;
        platform::onMain([self = std::move(self), deliver = std::move(deliver)] {
            if (self.current()) deliver(self.sink);
        });
    }
    void postStatus(const std::string& text) const {
        post([text](const RawDecodePipeline::Sink& s) {
            if (s.status) s.status(text);
        });
    }
    void postRaster(DecodedRaster raster, bool full) const {
        // std::function needs a copyable callable, so the raster is held by shared pointer: copies
        // of the callable share one raster, and the const lambda can still move it out.
        auto shared = std::make_shared<DecodedRaster>(std::move(raster));
        post([shared, full](const RawDecodePipeline::Sink& s) {
            const auto& deliver = full ? s.fullSize : s.halfSize;
            if (deliver) deliver(std::move(*shared));
        });
    }
};

void embeddedStep(const Road& road) {
    if (!road.current()) return;
    // Stays true for the thumbnail, which comes back in linear light; the bridge branch overwrites
    // it.
    bool linear = true;
    TextureRef image;
    if (road.engine == RawDecodeEngine::platform) {
        image = road.backend->embeddedThumbnail(road.path);
    } else {
        const auto jpeg = road.backend->extractPreview(road.path);
        image = pbDecodeEmbeddedPreview(jpeg, linear);
    }
    // Posted without an image too, so the view learns that the preview step is over.
    road.post([image, linear](const RawDecodePipeline::Sink& s) {
        if (s.embedded) s.embedded(image, linear);
    });
}

// The full-size result, else the image reader's (the view tells which failed).
void finishFull(const Road& road, DecodedRaster full) {
    if (full.image) {
        road.postRaster(std::move(full), true);
        return;
    }
    // The image reader runs here on the decode queue; only the delivery goes to the main queue.
    // The result is posted even without an image, which is how the view learns that everything
    // failed.
    auto fallback = std::make_shared<DecodedRaster>(road.backend->decodeImageFile(road.path));
    road.post([fallback](const RawDecodePipeline::Sink& s) {
        if (s.fallback) s.fallback(std::move(*fallback));
    });
}

void platformDecodeStep(const Road& road) {
    if (!road.current()) return;
    const RawDecodeTexts& texts = rawDecodeTexts(road.engine);
    road.postStatus(texts.preview);
    RawDecodeBackend& backend = *road.backend;
    DecodedRaster half = backend.decodeWithPlatformRawEngine(road.path, 0.5, road.denoise);
    // A failed half-size decode does not end the step: the full-size one is still tried.
    if (half.image) road.postRaster(std::move(half), false);
    else road.postStatus(texts.fullResPending);
    // A decode under way is not interrupted, so the check is repeated before the costly full-size
    // one.
    if (!road.current()) return;
    finishFull(road, backend.decodeWithPlatformRawEngine(road.path, 1.0, road.denoise));
}

void decodeStep(const Road& road) {
    if (road.engine == RawDecodeEngine::platform) {
        platformDecodeStep(road);
        return;
    }
    if (!road.current()) return;
    const RawDecodeTexts& texts = rawDecodeTexts(road.engine);
    road.postStatus(texts.preview);
    RawDecodeBackend& backend = *road.backend;

    if (road.denoise) {
        // This half-size decode also tells whether the platform engine can read the file at all.
        // If it can't, control falls through to the bridge below, and the result has no noise
        // reduction.
        DecodedRaster half = backend.decodeWithPlatformRawEngine(road.path, 0.5, true);
        if (!half.image) {
            // Called directly on the decode queue and not through post, so it is not tied to the
            // road still being current there.
            if (road.sink.log)
                road.sink.log("[PBSkiaRawEditView] denoise: the platform RAW filter could not decode " + road.path +
                              "; decoding with the camera RAW decoder");
        } else {
            road.postRaster(std::move(half), false);
            if (!road.current()) return;
            DecodedRaster full = backend.decodeWithPlatformRawEngine(road.path, 1.0, true);
            // Once the noise-reduced half size has been posted, a full-size failure only changes
            // the status. The bridge is not tried, so an image without noise reduction does not
            // replace it.
            if (full.image) road.postRaster(std::move(full), true);
            else road.postStatus(texts.fullResUnavailable);
            return;
        }
    }

    DecodedRaster half = backend.decodeRaw(road.path, true);
    if (half.image) road.postRaster(std::move(half), false);
    else road.postStatus(texts.fullResPending);

    if (!road.current()) return;
    // The full-size decode runs first, as the argument; finishFull then delivers it or turns to
    // the image reader.
    finishFull(road, backend.decodeRaw(road.path, false));
}

}  // namespace

const RawDecodeTexts& rawDecodeTexts(RawDecodeEngine engine) {
    // Static, so the returned reference stays valid in queued steps, whatever happens to the
    // pipeline.
    static const RawDecodeTexts bridge{"Developing preview…", "Developing full-res…", "Full-res not available",
                                       "Unsupported format"};
    static const RawDecodeTexts platform{"Developing preview (LibRaw)…", "Developing full-res (LibRaw)…",
                                         "Full-res not available (LibRaw engine)", "LibRaw engine: RAW not supported"};
    return engine == RawDecodeEngine::platform ? platform : bridge;
}

// A null backend selects the shared standard one. The generation starts at 0 and lives on the
// heap, so that roads can share it.
RawDecodePipeline::RawDecodePipeline(platform::QueuePtr queue, std::shared_ptr<RawDecodeBackend> backend,
                                     RawDecodeEngine engine)
    : queue_(std::move(queue)),
      backend_(backend ? std::move(backend) : RawDecodeBackend::standard()),
      engine_(engine),
      generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void RawDecodePipeline::start(const std::string& path, bool denoise, std::weak_ptr<const void> owner, Sink sink) {
    auto road = std::make_shared<Road>();
    road->path = path;
    road->denoise = denoise;
    road->engine = engine_;
    // Read but not advanced here: a caller who wants earlier roads dropped must call
    // advanceGeneration() before start(), or both roads stay current.
    road->generation = generation();
    road->counter = generation_;
    road->owner = std::move(owner);
    road->backend = backend_;
    road->sink = std::move(sink);
    // The queue is serial: the decode step starts once the preview step is done.
    queue_->async([road] { embeddedStep(*road); });
    queue_->async([road] { decodeStep(*road); });
}

}  // namespace vt
