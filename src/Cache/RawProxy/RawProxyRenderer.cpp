// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/RawProxy/RawProxyRenderer.h"

#include "Cache/Generation/DevelopedRender.h"
#include "Cache/RawProxy/ProxyQuarantine.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Renders one RAW proxy at a time while a file on disk names its source. renderRawProxy turns away
// other file types and quarantined paths, then takes the develop render lock, writes the fence and
// calls the exporter. On success it passes the time taken to the scheduler as a hold window. If
// the process ends inside the exporter, the fence stays behind for recoverProxyCrashFence, which
// quarantines the path.
void writeProxyCrashFence(const std::string& path) {
    // A fence that cannot be written only loses the protection for this one render.
    std::error_code ignored;
    fs::create_directories(proxyCrashFencePath().parent_path(), ignored);
    (void)platform::atomicWrite(proxyCrashFencePath(), path);
}

// Removes the fence however the exporter returns, before the render lock is released.
struct FenceRemoval {
    FenceRemoval() = default;
    // A copy would delete the fence at the end of its own life, possibly while the exporter still
    // runs.
    FenceRemoval(const FenceRemoval&) = delete;
    FenceRemoval& operator=(const FenceRemoval&) = delete;
    ~FenceRemoval() { removeProxyCrashFence(); }
};

}  // namespace

std::optional<std::int64_t> renderRawProxy(const fs::path& source, const fs::path& destination, std::int64_t longEdge,
                                           bool hdr, const RawProxyServices& services) {
    if (!isRawFileExtension(platform::lowercaseExtension(source))) return std::nullopt;

    // The same spelling is looked up in the quarantine and written to the fence, so a path
    // recovered from the fence matches here next time.
    const std::string path = platform::standardizedPath(source).string();
    const std::string name = source.filename().string();
    const std::vector<std::string> quarantine = quarantinedProxyPaths();
    if (std::find(quarantine.begin(), quarantine.end(), path) != quarantine.end()) {
        VT_BLOG("🎞 RAW PROXY: " + name + " in QUARANTINE (it killed a session) — skipped");
        return std::nullopt;
    }

    std::lock_guard renderLock(developRenderLock());
    VT_BLOG("🎞 RAW PROXY: rendering " + name + "…");
    writeProxyCrashFence(path);
    // Must stay declared after renderLock: locals are destroyed in reverse order, and a removal
    // after the unlock could delete the fence of the next render.
    const FenceRemoval fence;

    const auto start = platform::Clock::current().uptime();
    std::int64_t written = 0;
    PBProxyExportError error;
    // An empty exporter counts as a failed render.
    const bool exported =
        services.exporter && services.exporter(source, destination.string(), longEdge, hdr, &written, &error);
    if (!exported) {
        VT_BLOG("🎞 RAW PROXY: " + name + " " + (hdr ? "HDR PQ" : "SDR") + " failed — " + error.message);
        return std::nullopt;
    }

    const double seconds = std::chrono::duration<double>(platform::Clock::current().uptime() - start).count();
    VT_BLOG("🎞 RAW PROXY: " + name + " → " + std::to_string(written) + "px (neutral, " +
            (hdr ? "HEIC 10-bit Rec.2100 PQ" : "HEIC 8-bit sRGB") + ") in " + platform::fixedDecimalText(seconds, 2) + "s");
    ThumbnailScheduler& scheduler = services.scheduler ? *services.scheduler : ThumbnailScheduler::shared();
    // A render of 0.1 s holds background work for 0.25 s, one of 2 s for 2 s, and one of 8 s for 3
    // s.
    scheduler.noteInteraction(std::clamp(seconds, 0.25, 3.0));
    if (written < 1) return std::nullopt;
    return written;
}

}  // namespace vt
