// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/PixelMemory.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vt::platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Big buffers (a full-size develop's float image, its half output, a large decode) are
// kept for the next one when freed: fresh pages cost the kernel a zeroing pass on first
// touch, a third of a 12 MP develop. What waits is bounded, so a burst of big work cannot
// pin more than this after it ends.
constexpr std::size_t kPooledMinimum = std::size_t(16) << 20;
constexpr std::size_t kPoolBytes = std::size_t(384) << 20;
constexpr std::size_t kPoolBlocks = 4;

struct Block {
    void* memory;
    std::size_t capacity;
};

class BigBlockPool {
public:
    BigBlockPool() { idle_.reserve(kPoolBlocks); }

    // A kept block that fits `bytes` without wasting more than half of it, or null.
    void* take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        std::size_t best = idle_.size();
        for (std::size_t i = 0; i < idle_.size(); ++i) {
            const std::size_t capacity = idle_[i].capacity;
            if (capacity < bytes || capacity / 2 > bytes) continue;
            if (best == idle_.size() || capacity < idle_[best].capacity) best = i;
        }
        if (best == idle_.size()) return nullptr;
        const Block block = idle_[best];
        live_.emplace(block.memory, block.capacity);  // may throw: the block then stays kept
        idle_.erase(idle_.begin() + std::ptrdiff_t(best));
        idleBytes_ -= block.capacity;
        return block.memory;
    }

    void adopt(void* memory, std::size_t capacity) {
        std::lock_guard lock(mutex_);
        live_.emplace(memory, capacity);
    }

    // False when `memory` is not a big block; otherwise keeps it, releasing the oldest
    // kept blocks it displaces.
    bool give(void* memory) noexcept {
        std::array<void*, kPoolBlocks + 1> released{};
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            const auto found = live_.find(memory);
            if (found == live_.end()) return false;
            const std::size_t capacity = found->second;
            live_.erase(found);
            if (capacity > kPoolBytes) {
                released[count++] = memory;
            } else {
                while (!idle_.empty() && (idleBytes_ + capacity > kPoolBytes || idle_.size() >= kPoolBlocks)) {
                    released[count++] = idle_.front().memory;
                    idleBytes_ -= idle_.front().capacity;
                    idle_.erase(idle_.begin());
                }
                idle_.push_back({memory, capacity});  // reserved: never reallocates
                idleBytes_ += capacity;
            }
        }
        for (std::size_t i = 0; i < count; ++i) std::free(released[i]);
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<void*, std::size_t> live_;
    std::vector<Block> idle_;  // oldest first
    std::size_t idleBytes_ = 0;
};

BigBlockPool& bigBlocks() {
    static auto* pool = new BigBlockPool;  // never torn down: buffers may be freed during exit
    return *pool;
}

}  // namespace

void* allocatePixelMemory(std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (bytes < kHugePage) return std::malloc(bytes);
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const bool pooled = rounded >= kPooledMinimum;
    if (pooled) {
        try {
            if (void* kept = bigBlocks().take(rounded)) return kept;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory) return nullptr;
    ::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only; failure is harmless
    if (pooled) {
        try {
            bigBlocks().adopt(memory, rounded);
        } catch (const std::bad_alloc&) {
            std::free(memory);
            return nullptr;
        }
    }
    return memory;
}

void freePixelMemory(void* memory) noexcept {
    if (!memory) return;
    if (!bigBlocks().give(memory)) std::free(memory);
}

}  // namespace vt::platform
