// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vt::platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

void* allocatePixelMemory(std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (bytes < kHugePage) return std::malloc(bytes);
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory) ::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only; failure is harmless
    return memory;
}

void freePixelMemory(void* memory) noexcept { std::free(memory); }

}  // namespace vt::platform
