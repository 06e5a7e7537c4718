// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// The program's allocator settings: one arena for the whole process, blocks of 512 KiB and
// more handed back to the kernel as they are freed, and up to 4 MiB free at the heap's top
// kept for the next photo (malloc_trim hands it back). Call first thing in main, before
// the threads that run work allocate (a benchmark of the program's work calls it too).
void limitAllocatorRetention();

// Held around an encode, `large` for a large picture (a 2048 px level, an export): while one
// for a large picture is held, blocks up to 20 MiB come from the heap instead of mappings of their own, so the encoder's per-picture
// buffers are reused from one large encode to the next instead of faulted in afresh. In a
// process that never called limitAllocatorRetention it changes nothing.
class LargeEncodeAllocations {
public:
    explicit LargeEncodeAllocations(bool large);
    ~LargeEncodeAllocations();
    LargeEncodeAllocations(const LargeEncodeAllocations&) = delete;
    LargeEncodeAllocations& operator=(const LargeEncodeAllocations&) = delete;

private:
    bool held_;
};

}  // namespace vt::platform
