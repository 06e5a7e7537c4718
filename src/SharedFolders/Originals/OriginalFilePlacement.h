// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Where received originals may go and how their bytes move. File names come from other
// people's records, so they are data: only a plain last component is accepted, the place
// must lie inside the folder it was meant for, and an existing file is never replaced.
namespace OriginalFilePlacement {

// The name when it is one plain path component ("IMG_1.CR3"); nothing for "", ".", "..",
// names with "/" or "\", control characters, or more than 255 bytes.
std::optional<std::string> safeFileName(std::string_view name);
// folder / name when the name is safe and the result stays lexically inside the folder.
std::optional<std::filesystem::path> placeInside(const std::filesystem::path& folder, std::string_view name);
// True when `path` lies lexically below `root`.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& root);

// Copies the file's bytes in the kernel (copy_file_range, never the whole file in memory)
// to a hidden temporary beside the destination, then links it in place only when the
// destination is still free. An existing destination fails with EEXIST and stays unchanged.
Status copyExclusively(const std::filesystem::path& source, const std::filesystem::path& destination);
// Copies into a new file created with O_EXCL (used inside a private folder).
Status copyToNewFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// A fresh folder only this user can enter (mkdtemp, 0700) below `parent`.
Result<std::filesystem::path> makePrivateFolder(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace OriginalFilePlacement

}  // namespace vt
