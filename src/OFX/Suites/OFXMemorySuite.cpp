// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXMemorySuite.h"

#include <cstdlib>

namespace vt {

namespace {

// Offers malloc and free to plug-ins through a table of two function pointers, asking for one byte
// when zero are requested so that a null block means failure.
OfxStatus memoryAlloc(void*, std::size_t nBytes, void** allocatedData) {
    if (!allocatedData) return kOfxStatErrBadHandle;
    *allocatedData = std::malloc(nBytes > 0 ? nBytes : 1);
    return *allocatedData ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memoryFree(void* allocatedData) {
    std::free(allocatedData);
    return kOfxStatOK;
}

constexpr OfxMemorySuiteV1 kMemorySuite{memoryAlloc, memoryFree};

}  // namespace

const OfxMemorySuiteV1& ofxMemorySuite() { return kMemorySuite; }

}  // namespace vt
