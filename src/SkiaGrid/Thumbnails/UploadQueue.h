// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Thumbnails/GridTexture.h"
#include "SkiaGrid/Thumbnails/ThumbKey.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vt {

// A converted thumbnail waiting to be installed: the texture, or none for a key the host
// could not answer. `delivery` numbers the host's answers in the order they were given.
struct PendingUpload {
    ThumbKey key;
    GridTextureRef texture;
    std::uint64_t delivery = 0;
};

// Converted thumbnails waiting for their install on the main thread, oldest first.
class UploadQueue {
public:
    void push(PendingUpload upload) { queue_.push_back(std::move(upload)); }
    PendingUpload popOldest();
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    // Drops every upload of the file; the others keep their order.
    void removePath(const std::string& path);
    void clear() { queue_.clear(); }
    // Whether an upload of the key given after `delivery` waits.
    bool holdsLaterDelivery(const ThumbKey& key, std::uint64_t delivery) const;

private:
    std::deque<PendingUpload> queue_;
};

}  // namespace vt
