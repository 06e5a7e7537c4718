// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortKey.h"

namespace vt {

namespace {

// Ties each sort key to its stored name, menu title and symbol through one constant table. A key's
// numeric value is its index there, so the accessors read the row directly, and fromRawValue
// searches the rows and turns the matching index back into a key.
struct KeyText {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// The rows must stand in the order of GridSortKey::Value: fileType is 6 and reads the seventh row.
// If a raw text changes, orders saved under the old text no longer match.
constexpr std::array<KeyText, 7> texts = {{
    {"name", "Name", "textformat.abc"},
    {"captureDate", "Capture Date", "camera"},
    {"dateModified", "Date Modified", "clock"},
    {"fileSize", "File Size", "externaldrive"},
    {"rating", "Rating", "star"},
    {"colorLabel", "Color Label", "tag"},
    {"fileType", "Kind", "doc"},
}};

}  // namespace

const std::array<GridSortKey, 7>& GridSortKey::allCases() {
    static constexpr std::array<GridSortKey, 7> keys = {name,   captureDate, dateModified, fileSize,
                                                        rating, colorLabel,  fileType};
    return keys;
}

std::optional<GridSortKey> GridSortKey::fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i].raw == text) return GridSortKey(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view GridSortKey::rawValue() const { return texts[value_].raw; }
std::string_view GridSortKey::title() const { return texts[value_].title; }
std::string GridSortKey::identifier() const { return "sort.key." + std::string(rawValue()); }
std::string_view GridSortKey::systemImage() const { return texts[value_].symbol; }

}  // namespace vt
