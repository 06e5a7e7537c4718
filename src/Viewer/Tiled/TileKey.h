// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstddef>
#include <functional>

namespace vt {

// One tile of one level of one document.
struct TileKey {
    UUID imageID;
    int level = 0;
    int x = 0;  // column, 0 at the left
    int y = 0;  // row, 0 at the top

    bool operator==(const TileKey&) const = default;
};

struct TileRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const TileRect&) const = default;
};

// A visible tile: its area in its level's pixel grid, and its distance in level pixels from
// the centre of the visible rectangle (nearer tiles load and draw first).
struct TileInfo {
    TileKey key;
    TileRect rect;
    float priority = 0;
};

}  // namespace vt

template <>
struct std::hash<vt::TileKey> {
    std::size_t operator()(const vt::TileKey& key) const noexcept {
        std::size_t h = std::hash<vt::UUID>()(key.imageID);
        for (int part : {key.level, key.x, key.y}) h = h * 1000003u ^ std::hash<int>()(part);
        return h;
    }
};
