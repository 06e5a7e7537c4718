// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewComposite.h"

#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vt {

namespace {

using platform::Picture;

// Draws the folder picture pixel by pixel, taking soft edges from signed distances to rounded
// rectangles. Each photo is first converted and scaled to cover its tile; render then layers
// background, white border and tile content, in that order. The clip shape and the photo's
// position come from the same tileOrigin, so they stay aligned. A photo that cannot be prepared
// leaves its tile in the plain fill colour and does not fail the picture.
struct Color {
    double r = 0, g = 0, b = 0;
};

constexpr Color kCompositeBackground{0.16, 0.16, 0.17};
constexpr Color kTileFill{0.1, 0.1, 0.11};
constexpr double kBorderAlpha = 0.1;  // white
constexpr double kBorderWidth = 2;

// A rounded rectangle in pixel coordinates (rows from the top).
struct RoundedRect {
    double x, y, width, height, radius;

    // Signed distance from the outline (negative inside) of the point.
    double distance(double px, double py) const {
        // The absolute values fold all four corners into one, and qx and qy are measured from the
        // centre of that corner's arc. For the 512 px square with radius 40, the point (0.5, 0.5)
        // gives 255.5 - 216 = 39.5 for both; their hypotenuse, about 55.9, less 40 is about 15.9,
        // well outside.
        const double halfW = width / 2, halfH = height / 2;
        const double qx = std::abs(px - (x + halfW)) - (halfW - radius);
        const double qy = std::abs(py - (y + halfH)) - (halfH - radius);
        const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        // The min term counts only where both q values are negative. At the centre of the 512 px
        // square it gives -216, and less the radius -256, the distance to the nearest side.
        return outside + std::min(std::max(qx, qy), 0.0) - radius;
    }
};

// Antialiased coverage of a pixel whose centre lies `distance` from an edge.
double fillCoverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }
// The stroke is centred on the outline. With width 2, coverage is full up to 0.5 px from it, half
// at 1 px and zero from 1.5 px on.
double strokeCoverage(double distance, double width) { return std::clamp(width / 2 + 0.5 - std::abs(distance), 0.0, 1.0); }

// A photo scaled to cover its tile, as 8-bit sRGB, and where its top-left pixel goes.
struct PlacedTile {
    Picture picture;
    int left = 0;
    int top = 0;
};

std::optional<PlacedTile> placeTile(const Picture& photo, FolderPreviewComposite::Origin origin) {
    if (photo.isNull() || photo.width() < 1 || photo.height() < 1) return std::nullopt;
    const double side = FolderPreviewComposite::kTileSide;
    // The larger ratio makes the photo cover the tile, with the excess cut off. A 6000x4000 photo
    // gets 232 / 4000 = 0.058 and becomes 348x232; in the first tile its left is 18 + 116 - 174 =
    // -40, so 40 px are lost on each side.
    const double scale = std::max(side / photo.width(), side / photo.height());
    const int width = std::max(1, static_cast<int>(std::lround(photo.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(photo.height() * scale)));
    // Converted here so that render can blend the bytes directly with its own sRGB colours.
    auto srgb = platform::convertToSRGB(photo, 8);
    if (!srgb) return std::nullopt;
    auto scaled = platform::resizePicture(*srgb, width, height, 8);
    if (!scaled) return std::nullopt;
    PlacedTile placed;
    placed.picture = std::move(*scaled);
    placed.left = static_cast<int>(std::lround(origin.x + side / 2 - width / 2.0));
    placed.top = static_cast<int>(std::lround(origin.y + side / 2 - height / 2.0));
    return placed;
}

std::uint8_t toByte(double value) {
    // Clamped first, because a rounding error just outside the range could wrap around in the
    // cast.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

FolderPreviewComposite::Origin FolderPreviewComposite::tileOrigin(int index) {
    constexpr int near = 18;
    // 18 + 232 + 12 = 262, and that tile ends at 494, which leaves the same 18 px margin before
    // 512.
    constexpr int far = near + kTileSide + 12;
    return {index % 2 == 0 ? near : far, index < 2 ? near : far};
}

std::optional<Picture> FolderPreviewComposite::render(const std::vector<Picture>& tiles) {
    auto bitmap = platform::PictureBuffer::allocate(kSide, kSide, platform::PixelFormat::rgba8());
    if (!bitmap.ok()) return std::nullopt;

    const int count = std::min<int>(kMaxTiles, static_cast<int>(tiles.size()));
    std::array<std::optional<PlacedTile>, kMaxTiles> placed;
    std::array<RoundedRect, kMaxTiles> tileShapes{};
    for (int i = 0; i < count; ++i) {
        const Origin origin = tileOrigin(i);
        tileShapes[i] = {double(origin.x), double(origin.y), double(kTileSide), double(kTileSide), kTileCornerRadius};
        placed[i] = placeTile(tiles[i], origin);
    }

    const RoundedRect background{0, 0, kSide, kSide, kCornerRadius};
    // Inset by half the stroke width, so the 2 px line lies within the outermost two pixels. The
    // radius shrinks by the same 1 px to keep both arcs concentric.
    const RoundedRect border{1, 1, kSide - 2, kSide - 2, kCornerRadius - 1};

    // Composited pixel by pixel on premultiplied values, stored with straight alpha.
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* out = bitmap->row(y);
        for (int x = 0; x < kSide; ++x, out += 4) {
            const double cx = x + 0.5, cy = y + 0.5;
            double alpha = fillCoverage(background.distance(cx, cy));
            // Leaving here also keeps the division by alpha below from meeting zero, since no
            // later layer lowers alpha.
            if (alpha <= 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            double r = kCompositeBackground.r * alpha, g = kCompositeBackground.g * alpha, b = kCompositeBackground.b * alpha;

            // White has 1 in each channel, so its premultiplied colour equals its coverage and one
            // number serves for colour and alpha.
            const double stroke = kBorderAlpha * strokeCoverage(border.distance(cx, cy), kBorderWidth);
            r = stroke + r * (1 - stroke);
            g = stroke + g * (1 - stroke);
            b = stroke + b * (1 - stroke);
            alpha = stroke + alpha * (1 - stroke);

            // The split at 256 falls inside the gap between tiles, from 250 to 262, so testing one
            // tile per pixel is enough.
            const int tile = (x < kSide / 2 ? 0 : 1) + (y < kSide / 2 ? 0 : 2);
            if (tile < count) {
                const double clip = fillCoverage(tileShapes[tile].distance(cx, cy));
                if (clip > 0) {
                    Color content = kTileFill;
                    if (const auto& photo = placed[tile]) {
                        const int px = x - photo->left, py = y - photo->top;
                        const Picture& p = photo->picture;
                        // The photo may reach past its tile or, through rounding, fall short of
                        // it; pixels it does not reach keep the fill colour.
                        if (px >= 0 && py >= 0 && px < p.width() && py < p.height()) {
                            const std::uint8_t* s = p.row(py) + std::size_t(px) * p.channels();
                            // Transparent parts of a photo show the tile fill, so the content
                            // stays opaque and only the clip softens its edge.
                            const double a = p.hasAlphaChannel() ? s[3] / 255.0 : 1.0;
                            content.r = s[0] / 255.0 * a + content.r * (1 - a);
                            content.g = s[1] / 255.0 * a + content.g * (1 - a);
                            content.b = s[2] / 255.0 * a + content.b * (1 - a);
                        }
                    }
                    r = content.r * clip + r * (1 - clip);
                    g = content.g * clip + g * (1 - clip);
                    b = content.b * clip + b * (1 - clip);
                    alpha = clip + alpha * (1 - clip);
                }
            }
            // Undoes the premultiplication, because the bitmap stores straight alpha.
            out[0] = toByte(r / alpha);
            out[1] = toByte(g / alpha);
            out[2] = toByte(b / alpha);
            out[3] = toByte(alpha);
        }
    }
    return std::move(*bitmap).freeze(platform::ColorSpace::sRGB());
}

}  // namespace vt
