// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/FloatBuffer.h"

#include <sys/mman.h>

#include <new>

namespace vt {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

FloatBuffer::FloatBuffer(size_t count) {
    if (count == 0) {
        return;
    }
    if (count > (SIZE_MAX - kHugePage) / sizeof(float)) {
        throw std::bad_alloc();
    }
    const size_t bytes = count * sizeof(float);
    void* memory = nullptr;
    if (bytes >= kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        memory = std::aligned_alloc(kHugePage, rounded);
        if (memory != nullptr) {
            ::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only; failure is harmless
        }
    } else {
        memory = std::malloc(bytes);
    }
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    data_.reset(static_cast<float*>(memory));
    size_ = count;
}

}  // namespace vt
