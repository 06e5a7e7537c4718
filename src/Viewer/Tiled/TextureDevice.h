// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <memory>

namespace vt {

// Where the tiled viewer gets its tile textures: the stand-in for the graphics device.
// Textures are RGBA8, premultiplied, top row first.
class TextureDevice {
public:
    virtual ~TextureDevice() = default;
    // A zero-filled width x height texture to fill once; null when it cannot be made.
    virtual std::shared_ptr<CPUTexture> makeTexture(int width, int height) const;

    // The process's device. There is always one here; callers still treat a null device as
    // "no device" so that the failure paths stay honest and testable.
    static std::shared_ptr<const TextureDevice> systemDefault();
};

}  // namespace vt
