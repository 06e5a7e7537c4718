// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace vt::platform {

// Hands the memory that the allocator still holds after frees back to the system, at most
// once per `interval` across the process (a call inside it does nothing). Work that
// allocates and frees much, a decode and an encode per photo, leaves free pages between the
// records that stay; once that work pauses they would stay resident for nothing. It holds
// the allocator's lock while it walks the heap, so it is for pauses, not for every item.
void handBackFreedMemory(std::chrono::milliseconds interval);

}  // namespace vt::platform
