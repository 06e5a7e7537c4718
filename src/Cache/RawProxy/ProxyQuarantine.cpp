// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/RawProxy/ProxyQuarantine.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace vt {

namespace {

// Keeps the list of quarantined paths in the user defaults, tied to one build, and names and
// deletes the fence file. Both public list functions take quarantineLock and go through
// currentQuarantine, so a list from another build is dropped before it is read or added to.
constexpr const char* pathsKey = "VTProxyQuarantinedPaths";
constexpr const char* buildKey = "VTProxyQuarantineBuild";

// Reading may reset the list and adding is read-modify-write: one at a time, so that two
// additions never lose one another.
std::mutex& quarantineLock() {
    static std::mutex* lock = new std::mutex;  // never released
    return *lock;
}

// The caller must hold quarantineLock, since this may write as well as read.
std::vector<std::string> currentQuarantine(platform::UserDefaults& defaults, const std::string& build) {
    const std::optional<std::string> stored = defaults.string(buildKey);
    if (stored && *stored == build) return defaults.stringArray(pathsKey).value_or(std::vector<std::string>{});
    // The old list goes before the new build is stored: in the other order, a stop between the two
    // would leave old paths counted as the running build's.
    defaults.remove(pathsKey);
    defaults.set(buildKey, build);
    return {};
}

}  // namespace

std::string bundleBuildVersion() {
    const ValueMap info = platform::Bundle::infoDictionary();
    const auto found = info.find("CFBundleVersion");
    if (found == info.end()) return "?";
    if (const std::string* text = found->second.asString()) return *text;
    return "?";
}

std::vector<std::string> quarantinedProxyPaths() {
    std::lock_guard lock(quarantineLock());
    return currentQuarantine(platform::UserDefaults::standard(), bundleBuildVersion());
}

void quarantineProxyPath(const std::string& path) {
    std::lock_guard lock(quarantineLock());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string build = bundleBuildVersion();
    std::vector<std::string> paths = currentQuarantine(defaults, build);
    // A path already listed returns here, without rewriting the list.
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
    paths.push_back(path);
    ValueArray stored(paths.begin(), paths.end());
    defaults.set(pathsKey, Value(std::move(stored)));
    defaults.set(buildKey, build);
}

std::filesystem::path proxyCrashFencePath() { return platform::Paths::appSupportFolder() / "proxy-crash-fence.txt"; }

void removeProxyCrashFence() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, which matters because
    // ~FenceRemoval calls this function.
    std::filesystem::remove(proxyCrashFencePath(), ignored);
}

}  // namespace vt
