// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Generation/CacheError.h"
#include "Platform/Foundation/Result.h"

#include <optional>
#include <string>

namespace vt {

struct LevelWriteError;

// Why generating levels failed: a CacheError, the pipeline's own "no picture for a size"
// (domain "MultiResolutionCache", code 1), a system error of the file system, or an
// invalidation of the image while it was being rendered (its pixels were not filed).
struct GenerationError {
    enum class Domain { cache, pipeline, posix, superseded };
    Domain domain = Domain::cache;
    int code = 0;
    std::string message;  // the localized description that is logged and recorded

    static GenerationError cache(CacheError error);
    static GenerationError missingPicture(int pixelSize);
    static GenerationError system(const Error& error);
    static GenerationError fromLevelWrite(const LevelWriteError& error);
    static GenerationError superseded();
    bool isSuperseded() const { return domain == Domain::superseded; }

    std::optional<CacheError> cacheError() const;
    // Whether the failure says something about the source's pixels. Writing the cache (disk
    // full, permissions, a failed rename) does not: such a failure must not count towards
    // the source being undecodable.
    bool blamesSource() const;
};

}  // namespace vt
