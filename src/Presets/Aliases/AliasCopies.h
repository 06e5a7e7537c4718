// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Alias copies: a second entry for a photo in its folder, with a sidecar of its own, so the
// same picture can carry two sets of develop settings. An alias is a symbolic link to the
// origin image marked with the origin attribute (the origin's file name); where the file
// system will not keep that mark on a link (Linux keeps no user attributes on links), it is
// a copy of the file, cloned without copying data where the file system can. No state; any
// thread.

namespace vt {

// The extended attribute naming an alias's origin image (in the "user." namespace).
inline constexpr std::string_view aliasOriginAttribute = "user.com.plumbrook.aliasOf";

struct AliasCopy {
    std::filesystem::path url;
    bool isRealCopy = false;
};

// The first free name among "<stem> copy.<ext>", "<stem> copy 2.<ext>", … in the origin's
// folder; a dangling link also takes a name.
std::filesystem::path aliasCopyURL(const std::filesystem::path& origin);

// Creates the alias copy. Fails only when the fallback copy fails, with the link's error
// when the link could not be made, else the copy's.
Result<AliasCopy> createAliasCopy(const std::filesystem::path& origin);

// The origin attribute of the entry itself (a link is not followed); nothing when absent,
// unreadable or not UTF-8.
std::optional<std::string> aliasOrigin(const std::optional<std::filesystem::path>& path);

// Sets the origin attribute on the entry itself; failures are ignored.
void setAliasOrigin(const std::optional<std::filesystem::path>& path, std::string_view bytes);

// Points a link alias at its origin's new name (absolute links stay absolute, relative ones
// relative) and rewrites the origin attribute. The new link replaces the old one in one
// rename; false when it cannot be made or swapped in, and the old link then stays.
bool relinkAliasSymlink(const std::filesystem::path& alias, const std::string& newName);

}  // namespace vt
