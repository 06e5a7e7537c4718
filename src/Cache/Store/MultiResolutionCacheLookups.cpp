// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/CacheMetadata.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/Model/XMPMetadata.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageSource.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Answers what the cache already holds for an image, from the files in its folder, and decodes a
// stored level on request. The listing functions report variants and levels by file name or
// metadata content and do not check whether they are still valid. The picture and URL functions
// first work out the image's transform state, from the provider or the sidecar metadata, and then
// use that one state both to check a level and to build its path. A folder that cannot be listed
// gives an empty result, not an error.
constexpr std::string_view metadataPrefix = "metadata";

// The variants' metadata files in the image folder, in listing order; hidden files (a level
// write interrupted half-way leaves one) are skipped. Empty when the folder cannot be listed.
std::vector<fs::path> metadataFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    // Stepped by hand because the iterator's ++ would throw; a failing increment(ec) ends the walk
    // and keeps the files found so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        if (name.empty() || name.front() == '.') continue;
        // Both "metadata.json" and "metadata_x.json" pass; the part between prefix and extension
        // is the variant's suffix.
        if (name.rfind(metadataPrefix, 0) != 0 || entry.extension() != ".json") continue;
        files.push_back(entry);
    }
    return files;
}

const char* sourceName(XMPSource source) {
    switch (source) {
    case XMPSource::none: return "none";
    case XMPSource::embedded: return "embedded";
    case XMPSource::sidecar: return "sidecar";
    case XMPSource::acrSidecar: return "acrSidecar";
    }
    // Reached only by a value outside the enumerators; with no default case, the compiler can
    // still warn when a new source is added.
    return "none";
}

// Another tool's straighten: the angle of its crop, which the develop state leaves out.
bool anglesCrop(const std::optional<XMPMetadata>& metadata) {
    if (!metadata || !metadata->cameraRawSettings) return false;
    const std::optional<double>& angle = metadata->cameraRawSettings->cropAngle;
    // Tilt in either direction counts: -0.5 is a straighten, while 0.005 is taken as none.
    return angle && std::fabs(*angle) >= 0.01;
}

}  // namespace

// Newest first by the modification date of each metadata file, without reading its content.
// "metadata_x.json" yields "_x" and plain "metadata.json" yields an empty suffix, which is a valid
// entry.
std::vector<std::string> MultiResolutionCache::cachedVariantSuffixes(const fs::path& image) const {
    struct Variant {
        std::string suffix;
        Date date;
    };
    std::vector<Variant> variants;
    for (const fs::path& file : metadataFiles(imageFolder(image))) {
        const std::string stem = file.stem().string();
        variants.push_back({stem.substr(metadataPrefix.size()),
                            platform::modificationDate(file).value_or(Date::min())});
    }
    // A file whose date cannot be read carries Date::min() and so sorts last; the stable sort
    // leaves equal dates in listing order.
    std::stable_sort(variants.begin(), variants.end(),
                     [](const Variant& a, const Variant& b) { return a.date > b.date; });
    std::vector<std::string> suffixes;
    for (Variant& v : variants) suffixes.push_back(std::move(v.suffix));
    return suffixes;
}

// Ordered by the creation date stored inside the metadata, not by file date, and files that cannot
// be read are dropped. The result may therefore be shorter than cachedVariantSuffixes or ordered
// differently, so do not pair the two by index.
std::vector<XMPTransformState> MultiResolutionCache::cachedVariantTransforms(const fs::path& image) const {
    std::vector<CacheMetadata> entries;
    for (const fs::path& file : metadataFiles(imageFolder(image))) {
        if (auto metadata = readMetadata(file)) entries.push_back(std::move(*metadata));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const CacheMetadata& a, const CacheMetadata& b) {
        return a.cacheCreationDate > b.cacheCreationDate;
    });
    std::vector<XMPTransformState> states;
    for (CacheMetadata& entry : entries) states.push_back(std::move(entry.xmpTransform));
    return states;
}

// A level is listed as soon as one variant has a file for it, whether or not that file is still
// valid.
std::vector<Resolution> MultiResolutionCache::levelsWithFiles(const fs::path& image) const {
    std::vector<Resolution> levels;
    std::error_code ec;
    fs::directory_iterator it(imageFolder(image), ec);
    if (ec) return levels;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // "<pixel size><variant suffix>.heic", the suffix empty or starting with "_".
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || it->path().extension() != ".heic") continue;
        std::int64_t size = 0;
        const char* const last = name.data() + name.size() - std::string_view(".heic").size();
        const auto [after, error] = std::from_chars(name.data(), last, size);
        // from_chars stops at the first non-digit: "1024.heic" ends exactly at `last`,
        // "1024_x.heic" stops at the underscore, and "1024x.heic" is refused. `after` is compared
        // with `last` before it is read.
        if (error != std::errc() || (after != last && *after != '_')) continue;
        const auto level = resolutionFromRawValue(size);
        // Several variants of one size count once, and a number that is no known level is ignored.
        if (level && std::find(levels.begin(), levels.end(), *level) == levels.end()) levels.push_back(*level);
    }
    return levels;
}

// The provider's answer wins, and the sidecar is then not read at all.
XMPTransformState MultiResolutionCache::xmpTransform(const fs::path& image) const {
    if (xmpTransformProvider) {
        if (auto state = xmpTransformProvider(image)) return *state;
    }
    return xmpTransform(image, sidecarMetadata ? sidecarMetadata(image) : std::nullopt);
}

// For callers that already hold the metadata, so that it is not read twice. The provider still
// takes precedence over what is passed in; without metadata the result is the default state and
// nothing is printed.
XMPTransformState MultiResolutionCache::xmpTransform(const fs::path& image,
                                                     const std::optional<XMPMetadata>& metadata) const {
    if (xmpTransformProvider) {
        if (auto state = xmpTransformProvider(image)) return *state;
    }
    if (!metadata) return XMPTransformState();
    // Standard output only, in one write so that it stays whole.
    const std::string line = "📋 XMP found for " + image.filename().string() + " - Source: " +
                             sourceName(metadata->source) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return XMPTransformState(metadata->cameraRawSettings, metadata->tiffOrientation);
}

std::map<Resolution, fs::path> MultiResolutionCache::validCachedLevelURLs(const fs::path& image,
                                                                          const std::vector<Resolution>& levels) const {
    // Worked out once, so all levels are judged against the same state. Levels that fail the check
    // are simply absent from the map.
    const XMPTransformState state = xmpTransform(image);
    std::map<Resolution, fs::path> valid;
    for (Resolution level : levels) {
        if (isCacheValid(image, level, state)) valid[level] = levelURL(image, level, state);
    }
    return valid;
}

std::optional<platform::Picture> MultiResolutionCache::cachedImage(const fs::path& image, Resolution level) const {
    return validLevelPicture(image, level, xmpTransform(image));
}

// For raw files this declines the cached level as soon as the metadata asks for edits or a
// straightened crop; other files are treated just as in cachedImage.
std::optional<platform::Picture> MultiResolutionCache::cachedDevelopedImage(const fs::path& image,
                                                                            Resolution level) const {
    if (!isRawFileExtension(platform::lowercaseExtension(image))) return validLevelPicture(image, level, xmpTransform(image));
    // Kept in a variable because anglesCrop needs the crop angle, which the state alone does not
    // give.
    const std::optional<XMPMetadata> metadata = sidecarMetadata ? sidecarMetadata(image) : std::nullopt;
    const XMPTransformState state = xmpTransform(image, metadata);
    if (state.hasEdits() || anglesCrop(metadata)) return std::nullopt;
    return validLevelPicture(image, level, state);
}

// An invalid level, a file that cannot be opened and a failed decode all give nothing, so callers
// cannot tell them apart. Pass the same state to the check and to levelURL, or one variant would
// be checked and another opened.
std::optional<platform::Picture> MultiResolutionCache::validLevelPicture(const fs::path& image, Resolution level,
                                                                         const XMPTransformState& state) const {
    if (!isCacheValid(image, level, state)) return std::nullopt;
    auto source = platform::ImageSource::open(levelURL(image, level, state));
    if (!source) return std::nullopt;
    auto picture = source->decode();
    if (!picture) return std::nullopt;
    return std::move(picture).value();
}

}  // namespace vt
