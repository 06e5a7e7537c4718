// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// The program's allocator settings: one arena for the whole process, and blocks of 512 KiB
// and more handed back to the kernel as they are freed. Call first thing in main, before
// the threads that run work allocate (a benchmark of the program's work calls it too).
void limitAllocatorRetention();

}  // namespace vt::platform
