// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vt {

// Start-up recovery of the proxy crash fence, for library sync. A fence that holds a
// non-empty UTF-8 path was left by a proxy render that ended the previous session: the fence
// is removed, the path quarantined for this build, the fact logged, and the path returned so
// that the caller stops asking for that photo's proxy. An absent, empty or unreadable fence
// is left alone and nothing is returned.
std::optional<std::string> recoverProxyCrashFence();

}  // namespace vt
