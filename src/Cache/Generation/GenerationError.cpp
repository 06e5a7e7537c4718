// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/GenerationError.h"

#include "Cache/Store/HEICLevelWriter.h"

namespace vt {

// Packs failures from different sources into one value whose domain decides how its code is to be
// read: as a CacheError, as a system error number or as a fixed marker. The factories set domain,
// code and message together, and the readers check the domain before they interpret the code.
GenerationError GenerationError::cache(CacheError error) {
    return {Domain::cache, static_cast<int>(error), cacheErrorDescription(error)};
}

GenerationError GenerationError::missingPicture(int pixelSize) {
    return {Domain::pipeline, 1, "Failed to generate thumbnail for size " + std::to_string(pixelSize)};
}

GenerationError GenerationError::system(const Error& error) { return {Domain::posix, error.code, error.message}; }

GenerationError GenerationError::fromLevelWrite(const LevelWriteError& error) {
    // The CacheError only selects the domain; code and message are carried over unchanged either
    // way.
    if (const auto cacheError = error.cacheError()) return {Domain::cache, error.code, error.message};
    return {Domain::posix, error.code, error.message};
}

GenerationError GenerationError::superseded() {
    return {Domain::superseded, 0, "the image was invalidated while it was rendered"};
}

std::optional<CacheError> GenerationError::cacheError() const {
    // Codes overlap between domains: the 1 of missingPicture must not be cast to a CacheError.
    if (domain != Domain::cache) return std::nullopt;
    return static_cast<CacheError>(code);
}

bool GenerationError::blamesSource() const {
    switch (domain) {
    case Domain::pipeline: return true;
    case Domain::posix:
    case Domain::superseded: return false;
    case Domain::cache: break;
    }
    // Only the cache domain reaches this cast; the other three have returned above.
    const CacheError error = static_cast<CacheError>(code);
    return error == CacheError::failedToLoadImage || error == CacheError::failedToResizeImage;
}

}  // namespace vt
