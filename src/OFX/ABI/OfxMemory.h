// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The memory suite: plain blocks from the host's allocator.

#include "OFX/ABI/OfxCore.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif
