// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/FreedMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vt::platform {
namespace {

constexpr std::size_t kMebibyte = std::size_t(1) << 20;

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What a folder's thumbnails leave behind: many blocks below the mmap threshold, freed while
// blocks allocated between them live on, so the heap cannot shrink from its top.
TEST(FreedMemory, FreedBlocksBetweenLiveOnesGoBackToTheSystemOnlyAboveTheThreshold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks in its own quarantine";
#endif
    constexpr std::size_t block = 96 * 1024;
    constexpr int count = 640;  // 60 MiB, half of it freed
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
        blocks.push_back(std::malloc(block));
        std::memset(blocks.back(), 0x5a, block);
    }
    for (int i = 0; i < count; i += 2) std::free(blocks[i]);

    constexpr std::size_t freed = count / 2 * block;
    const std::size_t held = allocatorHeldFreeBytes();
    ASSERT_GE(held, freed);
    const std::size_t before = residentBytes();
    EXPECT_FALSE(returnFreedMemoryAbove(held + kMebibyte));
    EXPECT_GE(residentBytes() + 2 * kMebibyte, before) << "nothing goes back below the threshold";

    EXPECT_TRUE(returnFreedMemoryAbove(8 * kMebibyte));
    EXPECT_LE(residentBytes() + freed * 3 / 4, before) << "the freed blocks' pages stayed resident";
    for (int i = 1; i < count; i += 2) std::free(blocks[i]);
}

}  // namespace
}  // namespace vt::platform
