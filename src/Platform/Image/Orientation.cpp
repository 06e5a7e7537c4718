// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Orientation.h"

#include "Platform/Image/Detail/Exif.h"

#include <cstring>

namespace vt::platform {

namespace {

// Converts EXIF orientation codes to and from a mirror-then-turn form, combines and inverts them,
// and applies them to pixels. This table, indexed by code, is the single source for both
// directions, and its entries 1 to 8 cover each pairing of mirror and quarter turn once. Composing
// and inverting go through that form and back to a code, while applyTransform allocates the target
// picture and copies each pixel to its mapped place.
constexpr OrientationTransform kTransforms[9] = {
    {false, 0},  // unused
    {false, 0}, {true, 0}, {false, 2}, {true, 2},
    {true, 3},  {false, 1}, {true, 1}, {false, 3},
};

// Maps a stored pixel (x, y) of a w x h picture to its place after the transform.
struct Mapper {
    // The width and height are those of the source. With h = 3, one clockwise turn sends (0, 0) to
    // (2, 0), from the top left to the top right corner.
    OrientationTransform t;
    int w, h;
    void operator()(int x, int y, int& ox, int& oy) const {
        if (t.mirrored) x = w - 1 - x;
        switch (t.quarterTurnsCW) {
            case 0: ox = x; oy = y; break;
            case 1: ox = h - 1 - y; oy = x; break;
            case 2: ox = w - 1 - x; oy = h - 1 - y; break;
            default: ox = y; oy = w - 1 - x; break;
        }
    }
};

// The mapping is one to one, so each target pixel is written exactly once; this matters because
// the target starts uninitialised. It must already have the swapped size for odd turns.
template <int Bytes>
void remap(const Picture& src, PictureBuffer& dst, const Mapper& map) {
    for (int y = 0; y < src.height(); ++y) {
        const std::uint8_t* in = src.row(y);
        for (int x = 0; x < src.width(); ++x) {
            int ox, oy;
            map(x, y, ox, oy);
            std::memcpy(dst.row(oy) + std::size_t(ox) * Bytes, in + std::size_t(x) * Bytes, Bytes);
        }
    }
}

}  // namespace

OrientationTransform orientationTransform(int code) {
    if (code < 1 || code > 8) code = 1;
    return kTransforms[code];
}

int exifOrientation(OrientationTransform transform) {
    // The remainder of a negative number is negative in C++, hence the added 4: -1 becomes 3.
    // composeOrientations relies on this.
    const int turns = ((transform.quarterTurnsCW % 4) + 4) % 4;
    for (int code = 1; code <= 8; ++code) {
        if (kTransforms[code].mirrored == transform.mirrored && kTransforms[code].quarterTurnsCW == turns) return code;
    }
    return 1;
}

// Example: 6 (one turn) followed by 2 (mirror) gives a mirror with -1 turns, which is {true, 3},
// code 5.
int composeOrientations(int first, int second) {
    const OrientationTransform a = orientationTransform(first);
    const OrientationTransform b = orientationTransform(second);
    // Mirror, turn a; then mirror, turn b. A mirror after a turn of t equals a mirror
    // before a turn of -t.
    const int turnsA = b.mirrored ? -a.quarterTurnsCW : a.quarterTurnsCW;
    return exifOrientation({a.mirrored != b.mirrored, turnsA + b.quarterTurnsCW});
}

// Tries each code until the pair composes to 1. Codes 6 and 8 undo each other; the others undo
// themselves.
int inverseOrientation(int code) {
    for (int candidate = 1; candidate <= 8; ++candidate) {
        if (composeOrientations(code, candidate) == 1) return candidate;
    }
    return 1;
}

int tiffOrientationTag(const std::uint8_t* data, std::size_t size) {
    return detail::exifOrientation(data, size);
}

bool orientationSwapsAxes(int code) {
    return code >= 5 && code <= 8;
}

Result<Picture> applyTransform(const Picture& picture, OrientationTransform transform) {
    // Must come before the identity and swap tests and the Mapper, which expect 0 to 3; the Mapper
    // would treat -2 as three turns.
    transform.quarterTurnsCW = ((transform.quarterTurnsCW % 4) + 4) % 4;
    if (picture.isNull() || transform.isIdentity()) return picture;
    const bool swap = transform.quarterTurnsCW % 2 == 1;
    auto buffer = PictureBuffer::allocate(swap ? picture.height() : picture.width(),
                                          swap ? picture.width() : picture.height(), picture.format());
    if (!buffer) return buffer.error();
    const Mapper map{transform, picture.width(), picture.height()};
    // Allocation has accepted the format, so the pixel size is 3, 4, 6 or 8 bytes and the default
    // case means 8.
    switch (picture.format().bytesPerPixel()) {
        case 3: remap<3>(picture, *buffer, map); break;
        case 4: remap<4>(picture, *buffer, map); break;
        case 6: remap<6>(picture, *buffer, map); break;
        default: remap<8>(picture, *buffer, map); break;
    }
    return std::move(*buffer).freeze(picture.colorSpace());
}

Result<Picture> applyOrientation(const Picture& picture, int code) {
    return applyTransform(picture, orientationTransform(code));
}

}  // namespace vt::platform
