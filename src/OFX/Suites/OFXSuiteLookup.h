// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"

namespace vt {

// The host record's fetchSuite: the address of the named suite's function table for the
// versions the host serves (property, parameter, image-effect, memory and multithread
// version 1; message versions 1 and 2), null for anything else. The host handle is not
// looked at; names are compared exactly.
const void* ofxFetchSuite(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);

}  // namespace vt
