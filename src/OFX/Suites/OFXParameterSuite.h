// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxParam.h"

namespace vt {

// The parameter suite over OFXParameterSet and OFXParameter. Values are read and written
// through the variable arguments by the parameter's kind (texts as char*, integer kinds as
// int, real kinds as double), one per component. Animation is not supported: keys never
// exist, setting at a time and integrals answer "unsupported". Setting a value sends no
// action to the plug-in.
const OfxParameterSuiteV1& ofxParameterSuite();

}  // namespace vt
