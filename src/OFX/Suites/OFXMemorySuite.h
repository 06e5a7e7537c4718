// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxMemory.h"

namespace vt {

// The memory suite: blocks from the system allocator; the handle argument is not looked at.
const OfxMemorySuiteV1& ofxMemorySuite();

}  // namespace vt
