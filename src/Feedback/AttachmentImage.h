// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <cstdint>

namespace vt {

// Attachments never decode more than this many pixels: 400 MB at 8-bit RGBA is already more
// than a feedback message needs, and a small hostile file (or a dropped web address) can
// claim billions.
inline constexpr std::int64_t attachmentMaxPixels = 100'000'000;

// An image handed to the attachment operations: its pixels and the size in points they
// stand for. A pasted HiDPI screenshot has twice as many pixels as points; files and
// documents have one pixel per point.
struct AttachmentImage {
    platform::Picture pixels;
    double pointWidth = 0;
    double pointHeight = 0;

    // One pixel per point.
    static AttachmentImage fromPicture(platform::Picture picture);
    bool isEmpty() const { return pixels.isNull() || !(pointWidth > 0) || !(pointHeight > 0); }
};

}  // namespace vt
