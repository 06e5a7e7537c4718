// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

// The 64-bit hash that names a folder's preview files: FNV-1a over the UTF-8 bytes of the
// path, from the basis 0x14650fb0739d0383 (not FNV's usual offset basis, so existing files
// keep their names).
std::uint64_t favoritePreviewPathHash(std::string_view path);

// The hash as 16 lower-case hexadecimal digits, zero-padded: the files' base name.
std::string favoritePreviewBaseName(std::string_view path);

// The path text the name is computed from: as given, without trailing separators ("/" stays).
std::string favoritePreviewPathText(const std::filesystem::path& folder);

}  // namespace vt
