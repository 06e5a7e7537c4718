// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/RawProxy/ProxyCrashFenceRecovery.h"

#include "Cache/RawProxy/ProxyQuarantine.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <filesystem>

namespace vt {

// Turns a fence left on disk into a quarantine entry. The fence's text is used exactly as read,
// without trimming, because renderRawProxy looks its path up in the quarantine by whole-string
// comparison.
std::optional<std::string> recoverProxyCrashFence() {
    Result<std::string> fence = platform::readFile(proxyCrashFencePath());
    // These checks come before any change, so a rejected fence stays on disk.
    if (!fence.ok() || fence->empty() || !isValidUTF8(*fence)) return std::nullopt;

    const std::string path = std::move(fence.value());
    removeProxyCrashFence();
    quarantineProxyPath(path);
    VT_BLOG("🎞 RAW PROXY: " + std::filesystem::path(path).filename().string() +
            " killed the previous session — in QUARANTINE, its proxy bit settled");
    return path;
}

}  // namespace vt
