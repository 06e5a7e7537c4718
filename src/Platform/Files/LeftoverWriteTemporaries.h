// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>
#include <string>

namespace vt::platform {

// atomicWrite's temporary for a target is "." + name + ".tmp-" + eight lower-case hex
// digits. A writer killed between writing it and the rename leaves it behind; nothing else
// ever removes it.

// The target name a temporary of that form was written for; nothing for any other name.
std::optional<std::string_view> atomicWriteTargetName(std::string_view fileName);

// Removes the named entries of the open folder `folderFD` that are regular files last
// modified more than `minimumAge` ago (a live writer's temporary is seconds old). Returns
// the names removed.
std::vector<std::string> removeLeftoverTemporaries(int folderFD, const std::vector<std::string>& names,
                                                   std::chrono::seconds minimumAge = std::chrono::seconds(60));

}  // namespace vt::platform
