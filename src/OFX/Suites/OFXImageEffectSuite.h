// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxImageEffect.h"

namespace vt {

// The image-effect suite over OFXEffect and OFXClip. Times and regions are ignored: the
// host works on one frame. A clip yields its image only after a render attached one;
// image memory comes from the system allocator and its handle is the block's address.
const OfxImageEffectSuiteV1& ofxImageEffectSuite();

}  // namespace vt
