// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The multithread suite: run one function on several threads, and recursive mutexes.

#include "OFX/ABI/OfxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lets a plug-in split work over threads run by the host and guard shared data with the host's
// mutexes, through one function table.
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

typedef struct OfxMutex* OfxMutexHandle;
// Each thread gets its own threadIndex from 0 to threadMax - 1: with threadMax 4 and 100 rows,
// index 2 can take rows 50 to 74.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

#ifdef __cplusplus
}
#endif
