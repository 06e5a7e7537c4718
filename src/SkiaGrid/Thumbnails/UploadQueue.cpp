// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/UploadQueue.h"

#include <algorithm>

namespace vt {

// Takes uploads from the front and searches or filters the rest by key; popOldest reads the front
// unchecked, so callers ask empty() first.
PendingUpload UploadQueue::popOldest() {
    PendingUpload upload = std::move(queue_.front());
    queue_.pop_front();
    return upload;
}

void UploadQueue::removePath(const std::string& path) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const PendingUpload& upload) { return upload.key.path == path; }),
                 queue_.end());
}

// Strictly later: an upload with the same number does not count, so an answer does not outdate
// itself.
bool UploadQueue::holdsLaterDelivery(const ThumbKey& key, std::uint64_t delivery) const {
    return std::any_of(queue_.begin(), queue_.end(), [&](const PendingUpload& upload) {
        return upload.key == key && upload.delivery > delivery;
    });
}

}  // namespace vt
