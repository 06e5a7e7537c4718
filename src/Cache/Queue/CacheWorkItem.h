// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Cache/Lane.h"
#include "Cache/Keys/Resolution.h"
#include "Cache/Keys/XMPTransformState.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// One level of one image waiting in (or taken from) the work queue.
struct CacheWorkItem {
    std::filesystem::path imageURL;  // as the caller gave it
    Resolution resolution = Resolution::tiny;
    XMPTransformState xmpTransform;  // read when the request was made
    std::int64_t retryCount = 0;
    std::int64_t priorityBoost = 0;  // carried along; the choice of the next item ignores it
    Lane lane = Lane::visible;
    LevelCompletion completion;      // called exactly once
    LevelPictureShown onPicture;     // optional: the level's picture, before it is written

    // Bookkeeping of the queue: the level key, the claim on it (a key freed by an
    // invalidation and claimed again by a newer item has another token), and the image's
    // standardized path that the choice of the next item compares.
    std::string levelKey;
    std::uint64_t keyToken = 0;
    std::filesystem::path standardizedURL;
    bool aheadOfNeed = false;  // how the queue counted it when it was taken
};

// The missing levels of one image, rendered from one decode.
struct BatchCacheWorkItem {
    std::filesystem::path imageURL;
    std::vector<Resolution> resolutions;  // missing at request time, in the caller's order
    XMPTransformState xmpTransform;
    std::int64_t priorityBoost = 0;
    LevelURLMap existingCaches;           // valid at request time
    std::string dedupeKey;
    Lane lane = Lane::visible;
    BatchCompletion completion;           // never empty: requests without one carry a no-op

    std::filesystem::path standardizedURL;
    bool aheadOfNeed = false;
};

}  // namespace vt
