// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FavoriteDragPayload.h"

#include <charconv>

namespace vt {

// Converts a row index to drag text and back, with parse checking prefix, digits and range in
// turn.
std::string FavoriteDragPayload::make(std::size_t index) { return std::string(kPrefix) + std::to_string(index); }

std::optional<std::size_t> FavoriteDragPayload::parse(std::string_view text, std::size_t count) {
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const std::string_view digits = text.substr(kPrefix.size());
    if (digits.empty()) return std::nullopt;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars stops at the first non-digit without an error, so "3x" is caught only by the end
    // check.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (index >= count) return std::nullopt;
    return index;
}

}  // namespace vt
