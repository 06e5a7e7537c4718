// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentImage.h"

namespace vt {

// Wraps a picture at one point per pixel, reading its size before the move gives the picture away.
AttachmentImage AttachmentImage::fromPicture(platform::Picture picture) {
    AttachmentImage image;
    image.pointWidth = picture.width();
    image.pointHeight = picture.height();
    image.pixels = std::move(picture);
    return image;
}

}  // namespace vt
