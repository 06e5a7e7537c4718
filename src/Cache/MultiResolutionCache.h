// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheMetadata.h"
#include "Cache/Resolution.h"
#include "Cache/SourceIdentity.h"
#include "Cache/XMPTransformState.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The process-wide thumbnail cache. On disk, Caches/Plumbrook/<hex SHA-256 of the image's
// path>/ holds one variant per develop state that was rendered: up to four HEIC levels
// ("1024" + suffix + ".heic") and one "metadata" + suffix + ".json" file. Nothing is ever
// evicted.
//
// Readers take no lock and may run on any thread at once; they share only what is on disk
// with the writers, which expose no half-written file (levels appear by rename, metadata by
// atomic replacement, the metadata after the levels).
class MultiResolutionCache {
public:
    using Resolution = vt::Resolution;
    using SourceIdentity = vt::SourceIdentity;

    using SuffixOverrideProvider = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    using SourceIdentityProvider = std::function<std::optional<SourceIdentity>(const std::filesystem::path&)>;
    using XMPTransformProvider = std::function<std::optional<XMPTransformState>(const std::filesystem::path&)>;
    // The parsed XMP of an image (sidecar or embedded), nothing when it has none.
    using SidecarMetadataLookup = std::function<std::optional<XMPMetadata>(const std::filesystem::path&)>;

    // The source as it was read before its pixels were decoded; a writer takes it first and
    // hands it to writeVariantMetadata, so that what is stamped is what was rendered.
    struct SourceStamp {
        std::optional<SourceIdentity> identity;
        Date capturedAt;
    };

    enum class MetadataWrite {
        written,
        // The source changed (date, size, or gone) since its stamp was taken: the levels
        // were rendered from content that is no longer there, so nothing was stamped.
        sourceChanged,
    };

    // Created on first use in the user's Caches folder ("Caches/Plumbrook"); never destroyed.
    static MultiResolutionCache& shared();
    // A cache rooted elsewhere (tests). Creates the folder; a failure is ignored, since
    // writers create the image folder, with its parents, before every write.
    explicit MultiResolutionCache(std::filesystem::path cacheDirectory);
    MultiResolutionCache(const MultiResolutionCache&) = delete;
    MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

    const std::filesystem::path cacheDirectory;

    // Answers for images the cache cannot inspect itself (the offline shadow of disconnected
    // volumes); each answers nothing for every other image. Installed once at launch, then
    // only read.
    SuffixOverrideProvider cacheSuffixOverrideProvider;
    SourceIdentityProvider sourceIdentityProvider;
    XMPTransformProvider xmpTransformProvider;
    // The sidecar reader behind xmpTransform; installed at launch. Unset, every image reads as
    // having no XMP.
    SidecarMetadataLookup sidecarMetadata;

    // ---- Names on disk

    // 64 lower-case hex digits of the SHA-256 of the path as given (not standardized, no
    // trailing slash): the name of the image's folder.
    static std::string pathHash(const std::filesystem::path& image);
    std::filesystem::path imageFolder(const std::filesystem::path& image) const;
    // The override provider's answer (the empty text included); else "_x" + cacheKeySuffix
    // for a state with adjustments; else empty.
    std::string variantSuffix(const std::filesystem::path& image, const XMPTransformState& state) const;
    std::filesystem::path levelURL(const std::filesystem::path& image, Resolution level,
                                   const XMPTransformState& state) const;
    std::filesystem::path metadataURL(const std::filesystem::path& image, const XMPTransformState& state) const;

    // ---- Validity

    // The provider's answer, else the file's modification date and size; nothing when its
    // attributes cannot be read.
    std::optional<SourceIdentity> sourceIdentity(const std::filesystem::path& image) const;
    // The level file and the variant's metadata exist, the source has an identity, and the
    // metadata reads back with version 3, the same develop state, and a stamp for this level
    // not older than the source and of the source's size. For images the override provider
    // answers for, a readable version 3 entry is enough.
    bool isCacheValid(const std::filesystem::path& image, Resolution level, const XMPTransformState& state) const;
    // Suffixes of the variants on disk, newest metadata file first.
    std::vector<std::string> cachedVariantSuffixes(const std::filesystem::path& image) const;
    // Logs a line when a level just written does not pass the validity test for the
    // image's current develop state.
    void verifyJustWritten(const std::filesystem::path& image, Resolution level, const XMPTransformState& written) const;

    // ---- Writing a variant

    // Read before decoding the source.
    SourceStamp stampSource(const std::filesystem::path& image) const;
    // Records in the variant's metadata that `levels` (already in place) were rendered with
    // `state` from the source as stamped. Levels of the same variant written earlier keep
    // their own stamps. The caller then runs verifyJustWritten for each level.
    Result<MetadataWrite> writeVariantMetadata(const std::filesystem::path& image, const XMPTransformState& state,
                                               const std::vector<Resolution>& levels, const SourceStamp& stamp);

    // ---- Lookups

    // The develop state the image's levels are keyed under: the provider's, else the one
    // derived from its XMP, else the neutral state.
    XMPTransformState xmpTransform(const std::filesystem::path& image) const;
    // The requested levels that are valid now, under the current develop state.
    std::map<Resolution, std::filesystem::path> validCachedLevelURLs(const std::filesystem::path& image,
                                                                     const std::vector<Resolution>& levels) const;
    // Develop states of the readable variants on disk, the most recently written first.
    std::vector<XMPTransformState> cachedVariantTransforms(const std::filesystem::path& image) const;
    // The level's picture (the file's first image, as stored) when it is valid under the
    // current develop state; nothing when it is not, or its file cannot be decoded.
    std::optional<platform::Picture> cachedImage(const std::filesystem::path& image, Resolution level) const;

private:
    std::optional<CacheMetadata> readMetadata(const std::filesystem::path& file) const;

    // Serialises the read-merge-write of metadata files within the process, so that two
    // writers of one variant never drop each other's level stamps.
    std::mutex metadataWriteLock;
};

}  // namespace vt
