// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/OFXMemoryPressure.h"

#include "OFX/Host/PBOFXHost.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vt {

namespace {

// Turns the text of /proc/meminfo into a pressure level and purges plug-in caches when that level
// rises. The timer calls poll, which reads the level through source_, compares it with last_ and
// passes a rise to handleEvent. mutex_ guards the source, the last level and the timer, and poll
// releases it before the purge takes the host lock. That order matters: a scan calls startWatching
// while it holds the host lock, so purging under mutex_ could deadlock.
constexpr auto kPollInterval = std::chrono::seconds(5);

// The kB figure of one /proc/meminfo line ("MemTotal:  16318492 kB").
std::optional<std::int64_t> meminfoFigure(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // The colon test makes the key match a whole name, not the start of a longer one; the size
        // test keeps that index in range.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            line.remove_prefix(key.size() + 1);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            std::int64_t value = 0;
            // Parsing stops at the first non-digit, so the trailing " kB" needs no handling.
            const auto result = std::from_chars(line.data(), line.data() + line.size(), value);
            if (result.ec == std::errc()) return value;
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// An unreadable file counts as normal and so causes no purge.
OFXMemoryPressureLevel readProcLevel() {
    const auto text = platform::readFile("/proc/meminfo");
    return text ? OFXMemoryPressure::levelFromMeminfo(*text) : OFXMemoryPressureLevel::normal;
}

}  // namespace

OFXMemoryPressure& OFXMemoryPressure::shared() {
    static platform::detail::NoDestructor<OFXMemoryPressure> watch;
    return *watch;
}

OFXMemoryPressure::OFXMemoryPressure() : source_(&readProcLevel) {}
OFXMemoryPressure::~OFXMemoryPressure() = default;

void OFXMemoryPressure::startWatching() {
    std::lock_guard lock(mutex_);
    // The timer doubles as the "already started" flag.
    if (timer_) return;
    timer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::global(platform::QoS::utility),
                                                       [] { OFXMemoryPressure::shared().poll(); });
    timer_->schedule(kPollInterval, kPollInterval);
}

void OFXMemoryPressure::poll() {
    OFXMemoryPressureLevel level;
    OFXMemoryPressureLevel previous;
    {
        std::lock_guard lock(mutex_);
        level = source_ ? source_() : OFXMemoryPressureLevel::normal;
        previous = last_;
        last_ = level;
    }
    // Relies on the enumerators being in rising order. Normal to warning purges, staying at
    // warning does nothing, and warning to critical purges again; a fall is only recorded, so a
    // later rise counts anew.
    if (level > previous) handleEvent(level == OFXMemoryPressureLevel::critical);
}

void OFXMemoryPressure::handleEvent(bool critical) {
    VT_LOG(std::string("[OFX] memory pressure (") + (critical ? "critical" : "warn") +
           ") — PurgeCaches to every instance" + (critical ? ", warm ones dropped" : ""));
    PBOFXHost::purgeCaches(critical);
}

OFXMemoryPressureLevel OFXMemoryPressure::levelFromMeminfo(std::string_view meminfo) {
    const auto total = meminfoFigure(meminfo, "MemTotal");
    const auto available = meminfoFigure(meminfo, "MemAvailable");
    if (!total || !available || *total <= 0) return OFXMemoryPressureLevel::normal;
    // Multiplying avoids fractions: with a total of 16000000 kB, 799999 available is critical,
    // while exactly 800000 is still a warning.
    if (*available * 20 < *total) return OFXMemoryPressureLevel::critical;
    if (*available * 10 < *total) return OFXMemoryPressureLevel::warning;
    return OFXMemoryPressureLevel::normal;
}

void OFXMemoryPressure::setLevelSourceForTesting(LevelSource source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    // Starting again from normal lets the first raised level of the new source count as a rise.
    last_ = OFXMemoryPressureLevel::normal;
}

}  // namespace vt
