// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/CacheMetadata.h"

#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Decides whether a cached level may still be served, by holding its metadata against the source
// file as it is now. isCacheValid takes the source's date and size from sourceIdentity and the
// stored record from readMetadata, and a missing piece makes the level invalid. verifyJustWritten
// repeats that check after a write and does no more than log a failure.
std::optional<SourceIdentity> MultiResolutionCache::sourceIdentity(const fs::path& image) const {
    if (sourceIdentityProvider) {
        if (auto identity = sourceIdentityProvider(image)) return identity;
    }
    struct stat attributes {};
    // stat follows symbolic links, so a linked image is dated and sized by its target.
    if (::stat(image.c_str(), &attributes) != 0) return std::nullopt;
    const auto sinceEpoch = std::chrono::seconds(attributes.st_mtim.tv_sec) + std::chrono::nanoseconds(attributes.st_mtim.tv_nsec);
    return SourceIdentity{Date(std::chrono::duration_cast<Date::duration>(sinceEpoch)),
                          static_cast<std::int64_t>(attributes.st_size)};
}

// An unreadable file and one that does not decode both give nothing: isCacheValid then rejects the
// level, while refreshIfStale leaves the image alone.
std::optional<CacheMetadata> MultiResolutionCache::readMetadata(const fs::path& file) const {
    auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    auto metadata = CacheMetadata::decode(text.value());
    if (!metadata) return std::nullopt;
    return std::move(metadata).value();
}

bool MultiResolutionCache::isCacheValid(const fs::path& image, Resolution level, const XMPTransformState& state) const {
    std::error_code ec;
    // The existence tests come first because they spare reading and decoding the metadata for a
    // level that is not there. An error while looking counts as absent.
    if (!fs::exists(levelURL(image, level, state), ec)) return false;
    const fs::path metadataFile = metadataURL(image, state);
    if (!fs::exists(metadataFile, ec)) return false;
    const auto source = sourceIdentity(image);
    if (!source) return false;
    const auto metadata = readMetadata(metadataFile);
    if (!metadata) return false;

    // Levels the override provider names are served as they are: their source is not there
    // to compare with.
    if (cacheSuffixOverrideProvider && cacheSuffixOverrideProvider(image))
        return metadata->formatVersion == CacheMetadata::currentFormatVersion;

    if (metadata->formatVersion != CacheMetadata::currentFormatVersion) return false;
    // The file was located by the state, but the state recorded inside it must be equal as well.
    if (!(metadata->xmpTransform == state)) return false;
    const auto stamp = metadata->stampFor(level);
    // Freshness is judged by the stamp of this one level; a level file without a stamp is not
    // valid even though it exists.
    return stamp && CacheMetadata::isFresh(*stamp, *source);
}

void MultiResolutionCache::verifyJustWritten(const fs::path& image, Resolution level,
                                             const XMPTransformState& written) const {
    // The state is read again instead of reusing `written`, because later lookups will ask with
    // the current one. If the sidecar changed during the render, the two differ and the log line
    // says so.
    const XMPTransformState current = xmpTransform(image);
    if (isCacheValid(image, level, current)) return;
    VT_BLOG("‼️ [REFRESH] entry just written is NOT valid: " + image.filename().string() + " " +
            std::to_string(pixelSize(level)) + "px — written with _x" + written.cacheKeySuffix() + ", " +
            "the check asks for _x" + current.cacheKeySuffix() +
            (written == current ? " (same key: freshness or version)" : " (DIFFERENT KEYS)"));
}

}  // namespace vt
