// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxProperty.h"

namespace vt {

// The property suite over OFXPropertySet. A null handle or name answers "bad handle"; a
// read of a missing name or index succeeds with the zero value, so plug-ins that probe for
// optional host features by status always see success. A negative index cannot be stored
// and answers "bad index"; the N variants skip everything when handle, name or array is null.
const OfxPropertySuiteV1& ofxPropertySuite();

}  // namespace vt
