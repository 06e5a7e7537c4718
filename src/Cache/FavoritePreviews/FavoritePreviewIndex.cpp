// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewIndex.h"

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/Value.h"

namespace vt {

// Turns a folder's preview record into compact JSON and back. Both numbers come back through the
// parser, but the stored path is not read again, so nothing here ties a record to the folder it is
// looked up for.
std::string encodeFavoritePreviewIndex(const std::string& path, std::int64_t photoCount, std::int64_t totalBytes) {
    const Value index(ValueMap{{"path", Value(path)}, {"count", Value(photoCount)}, {"bytes", Value(totalBytes)}});
    return platform::toJSON(index, {.pretty = false});
}

std::optional<FavoritePreviewIndex> parseFavoritePreviewIndex(std::string_view text) {
    const auto parsed = platform::parseJSON(text);
    if (!parsed.ok() || !parsed.value().isMap()) return std::nullopt;
    const Value& object = parsed.value();
    const Value* count = object.find("count");
    if (!count) return std::nullopt;
    const auto photoCount = count->asInt();
    // The count decides whether the record is usable at all; a bad byte total leaves only
    // totalBytes empty.
    if (!photoCount) return std::nullopt;
    FavoritePreviewIndex index;
    index.photoCount = *photoCount;
    if (const Value* bytes = object.find("bytes"); bytes && bytes->isNumber()) index.totalBytes = bytes->asInt();
    return index;
}

}  // namespace vt
