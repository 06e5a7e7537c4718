// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/RawFilmEngine.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "SkiaRaw/Film/OFXScaledSourceCache.h"

#include <atomic>
#include <map>
#include <mutex>

namespace vt {

namespace {

// Decides when the preview has to be baked, sends the bake to the queue and takes the result back
// on the main thread. Changes lead to scheduleUpdate, which skips a bake equal to the shown one,
// marks dirty_ while one is running, or starts pbRunOFXBake; complete then stores the image and
// runs the follow-up. Each new interaction state raises settleSeq_, which makes older delayed
// settles lapse. Bake numbers are counted per class name, so engines of one class share a
// sequence.
std::atomic<std::uint32_t>& bakeCounterForClass(const std::string& className) {
    static platform::detail::NoDestructor<std::mutex> mutex;
    static platform::detail::NoDestructor<std::map<std::string, std::unique_ptr<std::atomic<std::uint32_t>>>> counters;
    std::lock_guard lock(*mutex);
    auto& counter = (*counters)[className];
    if (!counter) counter = std::make_unique<std::atomic<std::uint32_t>>(0);
    return *counter;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

RawFilmEngine::RawFilmEngine(std::string className, platform::QueuePtr queue, Hooks hooks)
    : className_(std::move(className)),
      queue_(std::move(queue)),
      hooks_(std::move(hooks)),
      self_(std::make_shared<RawFilmEngine*>(this)) {}

// Destroying self_ makes lock() return null in work still queued. The closures that use the engine
// run on the main thread, as destruction must, so it cannot vanish between the lock and its use.
RawFilmEngine::~RawFilmEngine() = default;

const PBFilmEngineLiveInstances& RawFilmEngine::liveInstances() const {
    // An engine's own set replaces the process-wide one as a whole; a function left empty in it is
    // not filled in from there.
    return hooks_.liveInstances ? *hooks_.liveInstances : pbFilmEngineLiveInstances();
}

void RawFilmEngine::setPluginIdentifier(const std::optional<std::string>& identifier,
                                        const std::optional<std::string>& label) {
    const std::optional<std::string> value = nonEmpty(identifier);
    if (value == identifier_) {
        if (label) label_ = label;
        return;
    }
    const PBFilmEngineLiveInstances& live = liveInstances();
    if (identifier_ && live.destroy) live.destroy(*identifier_);
    identifier_ = value;
    if (identifier_ && live.discoveredIdentifiers && !live.discoveredIdentifiers().empty()) {
        std::weak_ptr<RawFilmEngine*> weak = self_;
        // Deferred by one turn, so that parameters set right after this call are already in
        // params_ when the instance begins.
        platform::onMain([weak, id = *identifier_] {
            const auto self = weak.lock();
            if (!self) return;
            RawFilmEngine& engine = **self;
            // The plug-in may have been changed again or reset before this turn came; its begin is
            // then dropped.
            if (engine.identifier_ != id) return;
            const PBFilmEngineLiveInstances& instances = engine.liveInstances();
            if (!instances.begin) return;
            if (const auto error = instances.begin(id, engine.params_); error && engine.hooks_.log)
                engine.hooks_.log("[OFX] live instance '" + id + "': " + *error);
        });
    }
    label_ = label;
    // The shown image belongs to the previous plug-in. A bake still running for that one is turned
    // away in complete by its identifier. The parameters are kept until setParams replaces them.
    dropBake();
    enabled_ = true;
    interactive_ = false;
    ++settleSeq_;
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
    scheduleUpdate();
}

void RawFilmEngine::setParams(const std::optional<ValueMap>& params, bool interactive) {
    // An empty map and no map become the same value, so that switching between them does not count
    // as a change.
    const std::optional<ValueMap> value = params && !params->empty() ? params : std::nullopt;
    const bool same = value == params_;
    const bool interactiveChanged = interactive != interactive_;
    interactive_ = interactive;
    // Raised even when nothing else changed, so that a delay left over from touchInteractive does
    // not end the state set here. No timer is started: with interactive true, the draft edge lasts
    // until another call ends it.
    ++settleSeq_;
    if (same && !interactiveChanged) return;
    if (!same) {
        params_ = value;
        if (hooks_.setNeedsRender) hooks_.setNeedsRender();
    }
    scheduleUpdate();
}

// Switching off leaves image_ in place. Switching on again with unchanged inputs then matches the
// stored signature, if that was a full bake, and bakes nothing.
void RawFilmEngine::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    interactive_ = false;
    ++settleSeq_;
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
    scheduleUpdate();
}

void RawFilmEngine::touchInteractive() {
    if (!identifier_ || !enabled_) return;
    interactive_ = true;
    // Each touch queues its own delay and only the newest number still matches: of touches at 0,
    // 0.2 and 0.5 s, the one that settles is the last, at 1.1 s.
    const std::uint64_t seq = ++settleSeq_;
    std::weak_ptr<RawFilmEngine*> weak = self_;
    platform::onMainAfter(platform::Duration(kSettleDelay), [weak, seq] {
        const auto self = weak.lock();
        if (!self) return;
        RawFilmEngine& engine = **self;
        if (engine.settleSeq_ != seq || !engine.interactive_) return;
        engine.interactive_ = false;
        engine.scheduleUpdate();
    });
}

void RawFilmEngine::settle() {
    // Without an interaction there is nothing to leave, so a commit then asks for no bake here.
    if (!interactive_) return;
    interactive_ = false;
    ++settleSeq_;
    scheduleUpdate();
}

// Calls no hooks. A bake still running ends normally and clears busy_, but its image is refused
// because no identifier is left to match; a pending delayed settle finds interactive_ off and
// returns.
void RawFilmEngine::reset() {
    identifier_.reset();
    label_.reset();
    params_.reset();
    dropBake();
    enabled_ = true;
    interactive_ = false;
}

void RawFilmEngine::dropBake() {
    image_.reset();
    imageSourceID_ = 0;
    bakeSignature_.clear();
    haveBakeSignature_ = false;
    bakeParams_.reset();
}

// Takes the inputs by value, so the stamping changes a copy of the caller's or an object moved in.
std::string RawFilmEngine::stampedSignature(OFXBakeSignatureInputs in, float edge, std::uint64_t generation) const {
    in.ofxEnabled = enabled_;
    in.edge = edge;
    in.generation = generation;
    in.identifier = identifier_.value_or("");
    return pbOFXBakeSignature(in);
}

std::string RawFilmEngine::signatureForEdge(float edge, std::uint64_t generation) {
    return stampedSignature(hooks_.capture ? hooks_.capture().signature : OFXBakeSignatureInputs{}, edge, generation);
}

void RawFilmEngine::scheduleUpdate() {
    // The cheap checks come before capture(), which may have to measure the image.
    if (!enabled_ || !identifier_ || !hooks_.hasFullRaster || !hooks_.hasFullRaster() || !hooks_.capture) return;
    Capture capture = hooks_.capture();
    const float edge = interactive_ ? kDraftEdge : kFullEdge;
    const std::uint64_t generation = hooks_.generation ? hooks_.generation() : 0;
    std::string signature = stampedSignature(std::move(capture.signature), edge, generation);
    // Parameters are compared separately because the signature does not contain them. The edge is
    // part of it: a draft made at 480 does not match a request at 1600, so settling bakes again
    // even with the same sliders.
    if (image_ && haveBakeSignature_ && bakeSignature_ == signature && params_ == bakeParams_) return;
    if (busy_) {
        // This capture is discarded. Any number of requests during one bake leave a single mark,
        // and the follow-up captures afresh, so it uses the newest state.
        dirty_ = true;
        return;
    }
    busy_ = true;
    ++bakesStarted_;

    OFXBakeJob job;
    job.identifier = *identifier_;
    job.params = params_;
    job.signature = std::move(signature);
    job.render = std::move(capture.render);
    job.source = std::move(capture.source);
    job.values = capture.values;
    job.preserveHighlights = capture.preserveHighlights;
    job.generation = generation;
    job.edge = edge;
    std::weak_ptr<RawFilmEngine*> weak = self_;
    // The cache and the counter are passed as bare pointers and the log as a copy, because the
    // bake may outlive the engine; both objects last as long as the process.
    OFXScaledSourceCache* cache = &OFXScaledSourceCache::forClass(className_);
    std::atomic<std::uint32_t>* counter = &bakeCounterForClass(className_);
    auto log = hooks_.log;
    queue_->async([weak, job = std::move(job), cache, counter, log]() mutable {
        OFXBakeResult result = pbRunOFXBake(job, *cache, *counter, log);
        // Read before the source is released below; it travels with the result and becomes
        // imageSourceID_.
        const std::uint32_t sourceID = job.source ? job.source->uniqueID() : 0;
        // The source reference goes with the job here, not on the main thread.
        job.source.reset();
        platform::onMain([weak, result = std::move(result), id = std::move(job.identifier),
                          signature = std::move(job.signature), params = std::move(job.params),
                          generation = job.generation, sourceID]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            (*self)->complete(std::move(result), id, std::move(signature), std::move(params), generation, sourceID);
        });
    });
}

void RawFilmEngine::complete(OFXBakeResult result, const std::string& identifier, std::string signature,
                             std::optional<ValueMap> params, std::uint64_t generation, std::uint32_t sourceID) {
    // Cleared before the result is judged: if a refused or empty result left it set, later
    // requests would only mark dirty_ and no bake would start.
    busy_ = false;
    const std::uint64_t current = hooks_.generation ? hooks_.generation() : 0;
    // The signature is not compared here, so a bake whose sliders have since moved is still shown
    // until the follow-up replaces it. With a null image, another plug-in or another decode
    // generation, the present image stays.
    if (result.image && identifier_ && *identifier_ == identifier && current == generation) {
        image_ = std::move(result.image);
        imageSourceID_ = sourceID;
        bakeSignature_ = std::move(signature);
        haveBakeSignature_ = true;
        bakeParams_ = std::move(params);
    }
    // Also without a result: the panel's busy mark goes.
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
    if (dirty_) {
        // Cleared first, so that the next completion does not repeat the follow-up. scheduleUpdate
        // compares with the bake just stored and starts nothing if the inputs came back to the
        // same values.
        dirty_ = false;
        scheduleUpdate();
    }
}

}  // namespace vt
