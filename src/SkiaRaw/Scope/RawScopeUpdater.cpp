// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Scope/RawScopeUpdater.h"

#include "Develop/Measurements/DevelopMeasurements.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Model/PBRawEditModel.h"
#include "SkiaRaw/Scope/PBVectorscope.h"

namespace vt {

namespace {
// Keeps the vectorscope and the curve histograms up to date while edits arrive. A request waits on
// the main queue and absorbs later ones, then a run captures a snapshot, sends the job to the
// worker queue and gets the result back on the main queue. While busy_ is set a further run only
// sets dirty_, and the delivery then schedules again. The destructor nulls a shared pointer cell
// that late callbacks check before touching the updater.
constexpr int kDesatWhiteSlider = 8;
}

PBAdjustValues pbScopeAdjustValues(PBRawEditModel& model) {
    PBAdjustValues v = model.adjustValues();
    v.printL0 = 0;
    v.printL1 = 1;
    v.desatWhiteMax = 1;
    if (v.values[kDesatWhiteSlider] < -0.001f) {
        // The record v was copied before this call, so the anchor has to be read from the model
        // again afterwards.
        model.ensureDesatWhiteMax();
        v.desatWhiteMax = model.develop().desatWhiteMax();
    }
    v.cmykDebug = 0;
    return v;
}

RawScopeResult pbRunScopeJob(const RawScopeSnapshot& snapshot) {
    RawScopeResult result;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (pbDevelopVectorscope(snapshot.proxy, snapshot.values, snapshot.preserveHighlights, *bytes) && !bytes->empty())
        result.density = std::move(bytes);
    if (snapshot.wantsCurveHistograms) {
        PBAdjustValues after = snapshot.values;
        after.printSimulation = false;
        after.cmykSimulation = false;
        after.lutImage.reset();
        after.lutSize = 0;
        // Copied from the record that already has the simulations and LUT off, so the two
        // histograms differ only by the curve.
        PBAdjustValues before = after;
        before.curveOn = false;
        result.curvesValid = pbDevelopedLumaHistogram64(snapshot.proxy, before, false, result.before) &&
                             pbDevelopedLumaHistogram64(snapshot.proxy, after, false, result.after);
    }
    return result;
}

RawScopeUpdater::RawScopeUpdater(platform::QueuePtr queue, Hooks hooks)
    : queue_(std::move(queue)), hooks_(std::move(hooks)), self_(std::make_shared<RawScopeUpdater*>(this)) {}

RawScopeUpdater::~RawScopeUpdater() { *self_ = nullptr; }

void RawScopeUpdater::schedule() {
    // This hook may be left unset; the others are called without a test and must be supplied.
    if (hooks_.scheduleFilmEngineUpdate) hooks_.scheduleFilmEngineUpdate();
    if (!hooks_.slotEnabled() || !hooks_.wantsScopeHistogram()) return;
    if (scheduled_) return;
    // Stays set until the delayed call fires, which clears it before running so that later
    // requests can be scheduled again.
    scheduled_ = true;
    std::weak_ptr<RawScopeUpdater*> weak = self_;
    platform::onMainAfter(platform::Duration(kCoalesceDelay), [weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->scheduled_ = false;
        (*self)->run();
    });
}

void RawScopeUpdater::run() {
    // Checked again because the slot, the scope or the source may have changed during the delay.
    if (!hooks_.slotEnabled() || !hooks_.wantsScopeHistogram() || !hooks_.hasSource()) return;
    if (busy_) {
        dirty_ = true;
        return;
    }
    busy_ = true;
    ++jobs_;
    RawScopeSnapshot snapshot = hooks_.snapshot();
    std::weak_ptr<RawScopeUpdater*> weak = self_;
    // The job works on the snapshot alone; the updater is reached only through the weak handle,
    // back on the main queue.
    queue_->async([weak, snapshot = std::move(snapshot)] {
        RawScopeResult result = pbRunScopeJob(snapshot);
        platform::onMain([weak, snapshot, result = std::move(result)] {
            const auto self = weak.lock();
            if (self && *self) (*self)->deliver(snapshot, result);
        });
    });
}

void RawScopeUpdater::deliver(const RawScopeSnapshot& snapshot, const RawScopeResult& result) {
    const bool current = hooks_.generation() == snapshot.generation;
    if (snapshot.wantsCurveHistograms && result.curvesValid && current)
        hooks_.deliverCurves(result.before, result.after);
    // Cleared even for an outdated or failed result, otherwise no further job could start.
    busy_ = false;
    if (result.density && hooks_.slotEnabled() && current) hooks_.deliverScope(result.density, kVectorscopeSide);
    if (dirty_) {
        dirty_ = false;
        // Going through schedule gives the follow-up the usual delay and a fresh snapshot.
        schedule();
    }
}

}  // namespace vt
