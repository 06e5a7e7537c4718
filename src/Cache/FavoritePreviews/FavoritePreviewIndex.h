// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The index file of a folder's preview: {"bytes": …, "count": …, "path": "…"}, compact JSON.
std::string encodeFavoritePreviewIndex(const std::string& path, std::int64_t photoCount, std::int64_t totalBytes);

struct FavoritePreviewIndex {
    std::int64_t photoCount = 0;
    // Nothing when "bytes" is missing or not a number; each reader picks its own stand-in.
    std::optional<std::int64_t> totalBytes;
};

// Nothing when the text is not a JSON object or its "count" is not a number.
std::optional<FavoritePreviewIndex> parseFavoritePreviewIndex(std::string_view text);

}  // namespace vt
