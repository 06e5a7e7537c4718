// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/CacheMetadata.h"
#include "Cache/Store/LevelChangeLog.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

MultiResolutionCache::SourceStamp MultiResolutionCache::stampSource(const fs::path& image) const {
    // The time first: a change that lands between the two readings then makes the stamp
    // look older than the source, which costs one more render but never serves stale pixels.
    SourceStamp stamp;
    stamp.capturedAt = platform::Clock::current().now();
    stamp.identity = sourceIdentity(image);
    return stamp;
}

Result<MultiResolutionCache::MetadataWrite> MultiResolutionCache::writeVariantMetadata(
    const fs::path& image, const XMPTransformState& state, const std::vector<Resolution>& levels,
    const SourceStamp& stamp) {
    if (sourceIdentity(image) != stamp.identity) return MetadataWrite::sourceChanged;

    // Stamped with the time the source was read, not the time of writing: a source rewritten
    // while it was being rendered then carries a later date than the stamp.
    const CacheMetadata::LevelStamp levelStamp{
        stamp.identity ? stamp.identity->modificationDate : stamp.capturedAt,
        stamp.capturedAt,
        stamp.identity ? std::optional<std::int64_t>(stamp.identity->byteSize) : std::nullopt,
    };

    CacheMetadata metadata;
    metadata.originalModificationDate = levelStamp.originalModificationDate;
    metadata.cacheCreationDate = levelStamp.cacheCreationDate;
    metadata.xmpTransform = state;
    metadata.formatVersion = CacheMetadata::currentFormatVersion;
    metadata.sourceByteSize = levelStamp.sourceByteSize;
    metadata.levels.emplace();

    const fs::path file = metadataURL(image, state);
    const auto held = metadataWriteLocks.lock(file.string());

    // Sibling levels keep the stamps they were rendered under, and only while the entry is
    // of this version and this develop state and their files are there.
    if (const auto existing = readMetadata(file);
        existing && existing->formatVersion == CacheMetadata::currentFormatVersion && existing->xmpTransform == state) {
        for (Resolution level : allResolutions) {
            if (std::find(levels.begin(), levels.end(), level) != levels.end()) continue;
            std::error_code ec;
            if (!fs::exists(levelURL(image, level, state), ec)) continue;
            if (const auto sibling = existing->stampFor(level)) (*metadata.levels)[level] = *sibling;
        }
    }
    for (Resolution level : levels) (*metadata.levels)[level] = levelStamp;

    const auto json = metadata.encode();
    if (!json) return Error{EINVAL, "The develop state of " + image.filename().string() + " cannot be encoded"};
    if (auto written = platform::atomicWrite(file, *json); !written) return written.error();
    // The levels are valid from the metadata's rename on: noted after it, a reader that finds
    // the note also finds the levels.
    levelChangeLog->noteChanged(pathHash(image), levels);
    return MetadataWrite::written;
}

}  // namespace vt
