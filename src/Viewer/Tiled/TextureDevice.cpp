// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TextureDevice.h"

namespace vt {

// Hands out zero-filled RGBA8 textures through one shared device, which is built on the first
// request and kept for later ones.
std::shared_ptr<CPUTexture> TextureDevice::makeTexture(int width, int height) const {
    return CPUTexture::makeZeroed(width, height, PixelFormat::rgba8);
}

std::shared_ptr<const TextureDevice> TextureDevice::systemDefault() {
    static const auto device = std::make_shared<const TextureDevice>();
    return device;
}

}  // namespace vt
