// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace vt {

namespace platform {
class DispatchTimer;
}

enum class OFXMemoryPressureLevel { normal, warning, critical };

// The host's watch on memory pressure. Linux has no pressure events, so the level is
// polled from /proc (available memory against the total) on a utility-priority queue; an
// event is raised when the level rises to warning or critical, as the platform sources do,
// and each event purges the plug-ins' caches (dropping warm instances when critical).
class OFXMemoryPressure {
public:
    using LevelSource = std::function<OFXMemoryPressureLevel()>;

    static OFXMemoryPressure& shared();

    // Installs the poll once per process; later calls do nothing.
    void startWatching();

    // One poll: reads the level and raises an event when it rose to warning or critical.
    void poll();
    // One event: the log line, then the purge.
    static void handleEvent(bool critical);

    // The level read from /proc/meminfo text: critical below 5 % of the total available,
    // warning below 10 %, normal otherwise or when the text lacks either figure.
    static OFXMemoryPressureLevel levelFromMeminfo(std::string_view meminfo);

    // Tests replace where the level comes from (the default reads /proc/meminfo).
    void setLevelSourceForTesting(LevelSource source);

    OFXMemoryPressure();
    ~OFXMemoryPressure();

private:
    std::mutex mutex_;
    LevelSource source_;
    OFXMemoryPressureLevel last_ = OFXMemoryPressureLevel::normal;
    std::unique_ptr<platform::DispatchTimer> timer_;
};

}  // namespace vt
