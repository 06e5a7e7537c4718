// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image's history lives: the root, the path-hash and asset-ID folder names, the
// asset-ID lookup and the names of version files.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"

#include <cstdio>

namespace vt::RawEditHistory {

// Decides which folder holds an image's history and which name a new version file gets there. An
// image with a known asset ID has a folder named after that ID, any other a folder named after the
// hash of its standardized path. The ID comes from a shared, locked cache or else from the
// installed resolver, and looking up the folder also moves path-keyed files into the asset folder.
URL rootFolder() { return platform::Paths::appSupportFolder() / "EditHistory"; }

std::uint64_t pathHash(std::string_view text) {
    std::uint64_t h = 0x14650fb0739d0383ULL;
    // Taking bytes as unsigned keeps those from 0x80 up from being sign-extended into the hash.
    // Folder names depend on the result, so any change here would cut images off from their
    // existing path-keyed histories.
    for (unsigned char byte : text) {
        h ^= byte;
        h *= 0x100000001b3ULL;
    }
    return h;
}

URL pathHashFolder(const URL& image) {
    char name[20];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(pathHash(platform::standardizedPath(image).string())));
    return rootFolder() / name;
}

URL assetFolder(const UUID& assetID) { return rootFolder() / assetID.string(); }

std::optional<UUID> assetID(const URL& image) {
    detail::Tables& tables = detail::tables();
    const std::string key = detail::imageKey(image);
    {
        std::lock_guard lock(tables.assetIDMutex);
        if (auto it = tables.assetIDCache.find(key); it != tables.assetIDCache.end()) return it->second;
    }
    // Outside the lock: the resolver may read a sidecar or wait on the sync store.
    const AssetIDResolver resolver = detail::assetIDResolver();
    std::optional<UUID> found = resolver ? resolver(image) : std::nullopt;
    // A miss is not cached, so an image that gains an ID later is found by the next call.
    if (found) {
        std::lock_guard lock(tables.assetIDMutex);
        tables.assetIDCache[key] = *found;
    }
    return found;
}

std::optional<UUID> sidecarAssetID(const URL& image) {
    const RawEditHistoryServices services = detail::services();
    if (!services.sidecarMetadata) return std::nullopt;
    const std::optional<XMPMetadata> metadata = services.sidecarMetadata(image);
    if (!metadata || !metadata->vtAssetID) return std::nullopt;
    return UUID::parse(trimWhitespaceAndNewlines(*metadata->vtAssetID));
}

URL folder(const URL& image) {
    const std::optional<UUID> id = assetID(image);
    if (!id) return pathHashFolder(image);
    const URL destination = assetFolder(*id);
    // Done before returning, so versions saved while the image had no known ID are listed with the
    // rest.
    rekeyFolder(pathHashFolder(image), destination);
    return destination;
}

URL versionFileURL(const URL& folder, Date savedAt) {
    const std::uint64_t milliseconds = detail::fileMilliseconds(savedAt);
    const std::uint64_t index = detail::firstFreeNameIndex(folder, milliseconds);
    // The name is only looked up, not reserved. An index of 64 means the moment's last name is
    // taken.
    if (index < detail::namesPerMoment) return folder / detail::versionFileName(milliseconds + index);
    return folder / (UUID::random().string() + ".json");
}

}  // namespace vt::RawEditHistory
