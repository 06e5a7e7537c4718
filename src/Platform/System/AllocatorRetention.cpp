// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/AllocatorRetention.h"

#include <malloc.h>

namespace vt::platform {

// glibc gives every thread that allocates an arena of its own, up to eight per core, and keeps
// what is freed there. The decoders, resamplers and short-lived encoder threads of a folder
// of thousands of photos spread over 63 arenas that held some 200 MiB of freed memory. One
// arena keeps it near what is in use (two held about 7 MiB more at 10,000 photos), with no
// fewer thumbnails made: small blocks come from each thread's own cache without the lock.
// glibc also raises its mmap threshold to the largest block freed, so a thumbnail's pixel
// buffers (half a megabyte and more, several per photo) were carved from the heap between
// long-lived records, and the holes they left stayed resident: 20 MiB at 10,000 photos. A
// fixed threshold of 512 KiB hands them back to the kernel as they go. A lower one caught
// the encoder's per-picture buffers too, and cost about a sixth more CPU per thumbnail.
void limitAllocatorRetention() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

}  // namespace vt::platform
