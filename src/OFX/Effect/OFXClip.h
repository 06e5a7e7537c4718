// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Property/OFXPropertySet.h"

#include <cstdint>
#include <vector>

namespace vt {

// One clip of an effect object. The clip is its own property set, so the clip handle and
// the clip's property-set handle are the same value; the image handle is its image set.
// A render attaches an image (size, pixels, has-image) and nothing ever detaches it.
class OFXClip : public OFXPropertySet {
public:
    OFXPropertySet image;
    std::vector<float> pixels;  // host-memory RGBA floats of the attached image
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasImage = false;

    OfxImageClipHandle clipHandle() {
        return reinterpret_cast<OfxImageClipHandle>(static_cast<OFXPropertySet*>(this));
    }
    static OFXClip* fromHandle(OfxImageClipHandle handle) {
        return static_cast<OFXClip*>(reinterpret_cast<OFXPropertySet*>(handle));
    }
};

}  // namespace vt
