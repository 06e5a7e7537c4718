// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXSuiteLookup.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/ABI/OfxMemory.h"
#include "OFX/ABI/OfxMessage.h"
#include "OFX/ABI/OfxMultiThread.h"
#include "OFX/ABI/OfxParam.h"
#include "OFX/ABI/OfxProperty.h"
#include "OFX/Suites/OFXImageEffectSuite.h"
#include "OFX/Suites/OFXMemorySuite.h"
#include "OFX/Suites/OFXMessageSuite.h"
#include "OFX/Suites/OFXMultiThreadSuite.h"
#include "OFX/Suites/OFXParameterSuite.h"
#include "OFX/Suites/OFXPropertySuite.h"

#include <string_view>

namespace vt {

// Maps a suite name and version to the address of a function table. The message suite is tested
// first because it alone is served in two versions; after it, a version other than 1 ends the
// search. The tables come by reference from their own accessors, so the caller gets a pointer it
// must not free.
const void* ofxFetchSuite(OfxPropertySetHandle, const char* suiteName, int suiteVersion) {
    // A string_view must not be built from a null pointer.
    const std::string_view name = suiteName ? suiteName : "";
    if (name == kOfxMessageSuite) return suiteVersion == 1 || suiteVersion == 2 ? &ofxMessageSuite() : nullptr;
    if (suiteVersion != 1) return nullptr;
    if (name == kOfxPropertySuite) return &ofxPropertySuite();
    if (name == kOfxParameterSuite) return &ofxParameterSuite();
    if (name == kOfxImageEffectSuite) return &ofxImageEffectSuite();
    if (name == kOfxMemorySuite) return &ofxMemorySuite();
    if (name == kOfxMultiThreadSuite) return &ofxMultiThreadSuite();
    return nullptr;
}

}  // namespace vt
