// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"

namespace vt {

// OK and "reply default" both mean the plug-in did what was asked.
constexpr bool ofxSucceeded(OfxStatus status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

}  // namespace vt
