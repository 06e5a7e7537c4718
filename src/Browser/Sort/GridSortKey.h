// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// What the grid's items are sorted by. Converts to its `Value` for switches and comparisons.
class GridSortKey {
public:
    enum Value : std::uint8_t { name, captureDate, dateModified, fileSize, rating, colorLabel, fileType };

    constexpr GridSortKey(Value value = name) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Every key, in menu order.
    static const std::array<GridSortKey, 7>& allCases();
    // The key whose raw value is exactly `text` (letter case included); nothing otherwise.
    static std::optional<GridSortKey> fromRawValue(std::string_view text);

    std::string_view rawValue() const;     // "name", "captureDate", ...
    std::string_view title() const;        // the sort menu's label: "Name", "Capture Date", ...
    std::string identifier() const;        // "sort.key." + the raw value
    std::string_view systemImage() const;  // the menu entry's symbol name
    // True for the keys whose values come from the EXIF reader (capture date, file size).
    bool needsImageMetadata() const { return value_ == captureDate || value_ == fileSize; }

private:
    Value value_;
};

}  // namespace vt

template <>
struct std::hash<vt::GridSortKey> {
    std::size_t operator()(vt::GridSortKey key) const noexcept {
        return std::hash<std::string_view>{}(key.rawValue());
    }
};
