// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vt {

// Floats from the pixel memory (platform::allocatePixelMemory), uninitialised, released
// with platform::freePixelMemory (as rawbridge_free_image does), so that a finished buffer
// can be handed to a C caller as it is and its pages serve the next big buffer. Large
// buffers are placed on huge pages: a 24 MP decode writes some 300 MB of fresh memory, and
// first-touch page faults would otherwise cost more than the develop itself.
class FloatBuffer {
public:
    FloatBuffer() = default;
    explicit FloatBuffer(size_t count);  // throws std::bad_alloc

    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

    // Keeps the first `count` values (count <= size()).
    void shrink(size_t count) { size_ = count < size_ ? count : size_; }
    // Hands the allocation over to the caller, who releases it with platform::freePixelMemory.
    float* release() {
        size_ = 0;
        return data_.release();
    }

private:
    struct Free {
        void operator()(float* p) const noexcept;
    };
    std::unique_ptr<float[], Free> data_;
    size_t size_ = 0;
};

}  // namespace vt
