// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/AllocatorRetention.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace vt::platform {
namespace {

// Whether a block of `bytes` is given a mapping of its own rather than a piece of the heap.
bool mappedOnItsOwn(std::size_t bytes) {
    const std::size_t before = ::mallinfo2().hblkhd;
    void* block = std::malloc(bytes);
    static_cast<volatile char*>(block)[0] = 1;
    const bool mapped = ::mallinfo2().hblkhd >= before + bytes;
    std::free(block);
    return mapped;
}

constexpr std::size_t kEncoderBuffer = 9 * 1024 * 1024;    // a 2048 px level's largest
constexpr std::size_t kHalfSizeDecode = 23 * 1024 * 1024;  // a 24 MP photo at half size

int failures = 0;

void expect(bool holds, const char* what) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator takes glibc's place: there are no thresholds to see; the
    // holders still run, for the sanitizer to watch.
    holds = true;
#endif
    if (holds) return;
    std::fprintf(stderr, "not so: %s\n", what);
    ++failures;
}

// In a process of its own, the settings applied first as the program's main does: what
// other tests left in this process's heap would serve the blocks whatever the thresholds.
TEST(AllocatorRetention, LargeEncodesTakeTheirBuffersFromTheHeapUntilTheLastOneEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limitAllocatorRetention();
            expect(mappedOnItsOwn(kEncoderBuffer), "a large block is mapped on its own");
            {
                const LargeEncodeAllocations smallPicture(false);
                expect(mappedOnItsOwn(kEncoderBuffer), "a small picture's encode changes nothing");
            }
            std::optional<LargeEncodeAllocations> first(std::in_place, true);
            expect(!mappedOnItsOwn(kEncoderBuffer), "a large encode's buffer comes from the heap");
            expect(mappedOnItsOwn(kHalfSizeDecode), "a decode of a camera photo is still mapped");
            {
                const LargeEncodeAllocations second(true);
                first.reset();
                expect(!mappedOnItsOwn(kEncoderBuffer), "the heap serves while another large encode runs");
            }
            expect(mappedOnItsOwn(kEncoderBuffer), "once the last has ended, large blocks are mapped again");
            std::vector<std::thread> encoders;
            for (int t = 0; t < 4; ++t)
                encoders.emplace_back([] {
                    for (int i = 0; i < 500; ++i) const LargeEncodeAllocations held(i % 3 != 0);
                });
            for (auto& encoder : encoders) encoder.join();
            expect(mappedOnItsOwn(kEncoderBuffer), "large blocks are mapped again after encodes on several threads");
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// A photo's buffers below the mapping threshold, freed, stay at the heap's top for the next
// photo instead of going back to the kernel and being faulted in again; a trim still hands
// them back.
TEST(AllocatorRetention, FreedBuffersBelowTheMappingThresholdStayAtTheTopUntilATrim) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limitAllocatorRetention();
            constexpr std::size_t kBuffer = 256 * 1024;
            constexpr int kBuffers = 12;  // 3 MiB, under what the top keeps
            std::vector<void*> buffers;
            for (int i = 0; i < kBuffers; ++i) {
                buffers.push_back(std::malloc(kBuffer));
                static_cast<volatile char*>(buffers.back())[0] = 1;
            }
            for (auto it = buffers.rbegin(); it != buffers.rend(); ++it) std::free(*it);
            expect(::mallinfo2().keepcost >= kBuffers * kBuffer, "a photo's freed buffers stay at the top");
            ::malloc_trim(0);
            expect(::mallinfo2().keepcost < kBuffer, "a trim hands them back");
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vt::platform
