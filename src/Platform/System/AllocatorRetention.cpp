// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/AllocatorRetention.h"

#include <atomic>
#include <mutex>

#include <malloc.h>

namespace vt::platform {

namespace {

constexpr int kMappedFrom = 512 * 1024;
constexpr int kMappedFromDuringLargeEncodes = 20 * 1024 * 1024;
constexpr int kKeptAtTheTop = 4 * 1024 * 1024;

std::atomic<bool> settingsApplied{false};

struct LargeEncodes {
    std::mutex mutex;
    int held = 0;
};

LargeEncodes& largeEncodes() {
    static LargeEncodes encodes;
    return encodes;
}

}  // namespace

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
// The heap's free top is kept up to 4 MiB: at the default 128 KiB every photo's buffers below
// the mapping threshold gave their pages back as they were freed and faulted them in again for
// the next photo, each time under the one arena's lock that the window's thread waits on to
// paint. At 10,000 photos that made the grid's paint p95 9.0 ms quiet and 11.3 beside 8 busy
// processes, against 8.0 and 9.4 kept, and cost 7-13 % more CPU per thumbnail, for 2-3 MiB less
// resident at 30 s. The idle hand-back still trims it all.
void limitAllocatorRetention() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, kKeptAtTheTop);
    settingsApplied = true;
}

// Above that threshold the encoder of a 2048 px level maps its buffers afresh for every picture
// (some 45 MiB in blocks of 1 to 9 MiB, twice that at 10 bits) and faults every page in:
// about 11,000 faults a level, at 15-19 us each on the (virtual) machines measured, where a
// huge page costs a fortieth of that per 4 KiB; glibc takes huge pages only from the
// environment at start. While a large encode runs, blocks up to 20 MiB come from the heap
// instead, which keeps them once freed for the next large encode: four levels of a 24 MP JPEG
// took 0.86 s of CPU instead of 1.26 and 0.36 s instead of 0.49 (medians of three runs in one
// sitting, load 3-10). 20 MiB lies above the 10-bit level's largest buffer (18 MiB) and below
// a 24 MP photo decoded at half size, which stays mapped. What the heap keeps goes back at the
// cache's idle hand-back. The levels of small photos never raise the threshold, so a folder of
// them holds what it did (164-167 MiB at 30 s at 10,000 photos either way); the same 16 MiB
// threshold for every block held 7 MiB more there.
LargeEncodeAllocations::LargeEncodeAllocations(bool large) : held_(large && settingsApplied.load()) {
    if (!held_) return;
    LargeEncodes& encodes = largeEncodes();
    std::lock_guard lock(encodes.mutex);
    if (encodes.held++ == 0) ::mallopt(M_MMAP_THRESHOLD, kMappedFromDuringLargeEncodes);
}

LargeEncodeAllocations::~LargeEncodeAllocations() {
    if (!held_) return;
    LargeEncodes& encodes = largeEncodes();
    std::lock_guard lock(encodes.mutex);
    if (--encodes.held == 0) ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

}  // namespace vt::platform
