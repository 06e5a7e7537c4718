// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vt {

class PBRawEditModel;

// What one scope job works from, captured on the main thread.
struct RawScopeSnapshot {
    PBAdjustValues values;
    bool preserveHighlights = false;
    std::uint64_t generation = 0;
    bool wantsCurveHistograms = false;
    TextureRef proxy;
};

// What a scope job hands back.
struct RawScopeResult {
    std::shared_ptr<const std::vector<std::uint8_t>> density;  // null when the develop failed
    bool curvesValid = false;
    std::array<float, 64> before{};
    std::array<float, 64> after{};
};

// The develop record the scope analyses: the model's record with the print bounds left
// unmeasured, the Desat white anchor measured only when that slider pulls down, and the
// separation-debug plate off.
PBAdjustValues pbScopeAdjustValues(PBRawEditModel& model);

// The scope job: the density image of the developed proxy and, when asked for, the luminance
// histograms before and after the tone curve (print and CMYK simulation and the 3D LUT off).
RawScopeResult pbRunScopeJob(const RawScopeSnapshot& snapshot);

// An edit view's scope scheduling: requests within 0.1 s coalesce into one run, a run while
// a job is busy marks the scope dirty and one follow-up job runs after it. Jobs run on the
// view's serial scope queue; flags and deliveries stay on the main queue, and results of a
// superseded decode generation are dropped. Main thread only.
class RawScopeUpdater {
public:
    struct Hooks {
        std::function<bool()> slotEnabled;
        std::function<bool()> wantsScopeHistogram;
        std::function<bool()> hasSource;
        std::function<RawScopeSnapshot()> snapshot;
        std::function<std::uint64_t()> generation;
        std::function<void(std::shared_ptr<const std::vector<std::uint8_t>>, int count)> deliverScope;
        std::function<void(const std::array<float, 64>&, const std::array<float, 64>&)> deliverCurves;
        // Asked first on every request, whatever the scope's state.
        std::function<void()> scheduleFilmEngineUpdate;
    };

    static constexpr double kCoalesceDelay = 0.1;

    RawScopeUpdater(platform::QueuePtr queue, Hooks hooks);
    ~RawScopeUpdater();
    RawScopeUpdater(const RawScopeUpdater&) = delete;
    RawScopeUpdater& operator=(const RawScopeUpdater&) = delete;

    void schedule();
    void run();

    bool updateScheduled() const { return scheduled_; }
    bool busy() const { return busy_; }
    bool dirty() const { return dirty_; }
    // Jobs started so far.
    std::uint64_t jobCount() const { return jobs_; }
    const platform::QueuePtr& queue() const { return queue_; }

private:
    void deliver(const RawScopeSnapshot& snapshot, const RawScopeResult& result);

    platform::QueuePtr queue_;
    Hooks hooks_;
    bool scheduled_ = false;
    bool busy_ = false;
    bool dirty_ = false;
    std::uint64_t jobs_ = 0;
    // Delayed runs and results hold the updater weakly through this.
    std::shared_ptr<RawScopeUpdater*> self_;
};

}  // namespace vt
