// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <cstddef>

namespace vt::platform {

// Bytes the allocator holds freed in the middle of its heaps: resident, yet in use by nothing.
std::size_t allocatorHeldFreeBytes();

// Hands the freed pages back to the system when the allocator holds more than `threshold`
// bytes of them; true when it did.
bool returnFreedMemoryAbove(std::size_t threshold);

// From now on, every `interval`, on a background queue: returnFreedMemoryAbove(threshold).
// The program's launch starts it once; later calls do nothing.
void returnFreedMemoryPeriodically(Duration interval, std::size_t threshold);

}  // namespace vt::platform
