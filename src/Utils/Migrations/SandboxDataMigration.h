// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

// What the data migration reads and writes; the plain call uses the running program's.
struct SandboxDataMigrationContext {
    bool sandboxed = false;
    platform::UserDefaults* standardDefaults = nullptr;
    // The user's real home folder, from the user database.
    std::filesystem::path realHome;
    // The Application Support folder inside the sandbox; nothing when none is known.
    std::optional<std::filesystem::path> applicationSupport;
    // The direct log call when empty.
    std::function<void(const std::string&)> log;
};

// Copies once, when first running sandboxed, the support folder of the unsandboxed builds
// into the sandbox's Application Support. Main thread, at start-up.
void migrateSandboxData();
void migrateSandboxData(const SandboxDataMigrationContext& context);

// Merges the tree below `source` into `destination`: entries missing there are copied
// (a folder with everything below it, counted once), folders present in both are merged,
// files present in both keep the destination's copy. Entries named "staging" are never
// visited. What cannot be listed or copied is noted by its path relative to the top.
void mergeCopyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const std::string& relativePath, std::int64_t& copied, std::vector<std::string>& notCopied);

}  // namespace vt
