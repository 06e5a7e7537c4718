// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/FloatBuffer.h"

#include "Platform/Image/PixelMemory.h"

#include <new>

namespace vt {

// Takes and returns its storage through the platform's pixel memory; a count of zero allocates
// nothing and leaves data() null.
FloatBuffer::FloatBuffer(size_t count) {
    if (count == 0) {
        return;
    }
    // Tested before the multiplication below, which could otherwise wrap and allocate too little.
    if (count > SIZE_MAX / sizeof(float)) {
        throw std::bad_alloc();
    }
    void* memory = platform::allocatePixelMemory(count * sizeof(float));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    data_.reset(static_cast<float*>(memory));
    size_ = count;
}

void FloatBuffer::Free::operator()(float* p) const noexcept { platform::freePixelMemory(p); }

}  // namespace vt
