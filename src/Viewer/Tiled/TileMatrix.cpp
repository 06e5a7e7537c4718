// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TileMatrix.h"

#include <cmath>

namespace vt {

// Turns a tile's rectangle into the matrix that places its quad on screen. The tile list gives
// rectangles in their own level's pixels, so they go through rectInFullSizePixels first and then
// tileMatrix, which measures from the centre of level 0.
Matrix4 tileMatrix(const TileRect& rect, const ImageDocument& document, const ImageTransform& transform,
                   ViewportSize viewport) {
    const PyramidLevel* fullSize = document.fullSizeLevel();
    const float W0 = fullSize ? float(fullSize->width) : 0.0f;
    const float H0 = fullSize ? float(fullSize->height) : 0.0f;
    float dx = float(rect.x) - W0 * 0.5f;
    float dy = float(rect.y) - H0 * 0.5f;
    const float theta = transform.rotation;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    if (theta != 0) {
        const float rx = dx * c - dy * s;
        const float ry = dx * s + dy * c;
        dx = rx;
        dy = ry;
    }
    // Clip space is 2 wide, so in a viewport of 800 one point is 0.0025 and a translation of 100
    // moves the tile by 0.25. The viewport must not be zero.
    const float unitX = static_cast<float>(2.0 / viewport.width);
    const float unitY = static_cast<float>(2.0 / viewport.height);
    const float kx = unitX * transform.scale;
    const float ky = unitY * transform.scale;
    const float X = dx * kx + unitX * float(transform.translation.x);
    const float Y = dy * ky - unitY * float(transform.translation.y);
    const float sx = float(rect.width) * kx;
    const float sy = -float(rect.height) * ky;

    Matrix4 matrix;
    matrix.m = {sx * c, sx * s, 0, 0,   //
                -sy * s, sy * c, 0, 0,  //
                0, 0, 1, 0,             //
                X, Y, 0, 1};
    return matrix;
}

TileRect rectInFullSizePixels(const TileRect& rect, const ImageDocument& document, int levelNumber) {
    const PyramidLevel* fullSize = document.fullSizeLevel();
    const PyramidLevel* level = document.level(levelNumber);
    if (levelNumber == 0 || !fullSize || !level || level->width <= 0) return rect;
    // Level 0 at 4000 over a level at 1000 gives 4, so x = 256 becomes 1024. The width ratio
    // serves both axes.
    const double ratio = double(fullSize->width) / double(level->width);
    return TileRect{rect.x * ratio, rect.y * ratio, rect.width * ratio, rect.height * ratio};
}

}  // namespace vt
