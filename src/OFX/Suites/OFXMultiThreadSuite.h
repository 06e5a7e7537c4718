// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxMultiThread.h"

#include <optional>

namespace vt {

// The multithread suite. `multiThread` runs the plug-in's function on
// ofxWorkerCount(requested, hardware threads) calls: one on the calling thread when that is
// at most 1, else that many concurrently on the utility-priority global queue, returning
// when all have finished. Each spawned call sees its own index through `multiThreadIndex`
// and answers true to `multiThreadIsSpawnedThread`; any other thread sees index 0 and false.
// The mutexes are recursive and independent of the host lock.
const OfxMultiThreadSuiteV1& ofxMultiThreadSuite();

// c − 2 workers when the machine has more than 3 hardware threads, else 1, and never more
// than the plug-in asked for.
unsigned ofxWorkerCount(unsigned requested, unsigned hardwareThreads);

// The machine's hardware thread count, at least 1 (or the count a test set).
unsigned ofxHardwareThreadCount();
void setOFXHardwareThreadCountForTesting(std::optional<unsigned> count);

}  // namespace vt
