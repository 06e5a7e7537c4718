// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace vt::platform {

// Memory for pixel buffers that their maker writes in full: left uninitialised (a
// value-initialised 100 MB buffer is one memset on one core, then written again), and from
// 2 MiB up aligned to and advised onto huge pages, so that first touch costs one fault per
// 2 MiB instead of one per 4 KiB. Null when the memory cannot be had. Released with
// freePixelMemory (which is free()).
void* allocatePixelMemory(std::size_t bytes) noexcept;
void freePixelMemory(void* memory) noexcept;

// A std::vector allocator over that memory whose resize() leaves new elements
// default-initialised (for numbers: unset). resize(n, value) still fills.
template <class T>
struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        void* memory = allocatePixelMemory(n * sizeof(T));
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, std::size_t) noexcept { freePixelMemory(p); }

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }

    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

template <class T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

}  // namespace vt::platform
