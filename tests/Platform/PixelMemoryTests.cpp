// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/PixelMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vt::platform {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Marks one byte in every 2 MiB so that reused pages can be told from fresh (zeroed) ones.
void mark(void* memory, std::size_t bytes, std::uint8_t value) {
    auto* p = static_cast<std::uint8_t*>(memory);
    for (std::size_t i = 0; i < bytes; i += 2 * kMiB) p[i] = value;
}

bool marked(const void* memory, std::size_t bytes, std::uint8_t value) {
    const auto* p = static_cast<const std::uint8_t*>(memory);
    for (std::size_t i = 0; i < bytes; i += 2 * kMiB) {
        if (p[i] != value) return false;
    }
    return true;
}

TEST(PixelMemory, AFreedBigBufferServesTheNextOneWithItsPagesAlreadyInPlace) {
    const std::size_t fullSize = 144 * kMiB;  // a 12 MP float RGB develop
    void* first = allocatePixelMemory(fullSize);
    ASSERT_NE(first, nullptr);
    mark(first, fullSize, 0xA7);
    freePixelMemory(first);

    // A smaller buffer that still uses most of the block (the develop's half output).
    const std::size_t halfOutput = 96 * kMiB;
    void* second = allocatePixelMemory(halfOutput);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(marked(second, halfOutput, 0xA7)) << "fresh pages instead of the freed buffer's";

    // A buffer far smaller than any kept block gets memory of its own.
    void* small = allocatePixelMemory(20 * kMiB);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, second);
    freePixelMemory(small);
    freePixelMemory(second);
}

TEST(PixelMemory, WhatWaitsForReuseIsBounded) {
    // A block larger than what may wait is released, not kept.
    const std::size_t huge = 600 * kMiB;
    void* block = allocatePixelMemory(huge);
    ASSERT_NE(block, nullptr);
    mark(block, huge, 0x5C);
    freePixelMemory(block);
    void* again = allocatePixelMemory(huge);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(marked(again, huge, 0x5C));
    freePixelMemory(again);

    // Many freed blocks: the oldest go, the newest wait.
    constexpr int kCount = 8;
    const std::size_t size = 64 * kMiB;
    void* blocks[kCount];
    for (int i = 0; i < kCount; ++i) {
        blocks[i] = allocatePixelMemory(size);
        ASSERT_NE(blocks[i], nullptr);
        mark(blocks[i], size, std::uint8_t(0x10 + i));
    }
    for (void* b : blocks) freePixelMemory(b);
    int reused = 0;
    void* taken[kCount];
    for (int i = 0; i < kCount; ++i) {
        taken[i] = allocatePixelMemory(size);
        ASSERT_NE(taken[i], nullptr);
        for (int j = 0; j < kCount; ++j) {
            if (taken[i] == blocks[j] && marked(taken[i], size, std::uint8_t(0x10 + j))) ++reused;
        }
    }
    EXPECT_GT(reused, 0);
    EXPECT_LE(reused * size, std::size_t(384) * kMiB);
    EXPECT_LT(reused, kCount);
    for (void* b : taken) freePixelMemory(b);
}

TEST(PixelMemory, SmallBuffersComeAndGoAsUsual) {
    for (const std::size_t bytes : {std::size_t(0), std::size_t(100), 3 * kMiB}) {
        void* memory = allocatePixelMemory(bytes);
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 1, bytes);
        freePixelMemory(memory);
    }
    freePixelMemory(nullptr);
}

}  // namespace
}  // namespace vt::platform
