// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The plain text a favourite row offers when dragged: "pbfolder:" and its 0-based position.
struct FavoriteDragPayload {
    static constexpr std::string_view kPrefix = "pbfolder:";

    static std::string make(std::size_t index);
    // The position carried by `text`, only when it is the prefix followed by decimal digits
    // naming a row of a list of `count` favourites. Anything else (other text, a sign, letters,
    // a stale index from an older list) gives nothing.
    static std::optional<std::size_t> parse(std::string_view text, std::size_t count);
};

}  // namespace vt
