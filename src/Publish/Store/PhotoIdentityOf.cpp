// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Store/PhotoIdentityOf.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistory.h"

namespace vt {

// Builds a photo's store identity from its standardized path, an asset ID when one is found, and
// its file name.
PublishedGalleryStore::PhotoIdentity photoIdentityOf(
    const std::filesystem::path& url,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& assetID) {
    const std::filesystem::path path = platform::standardizedPath(url);
    PublishedGalleryStore::PhotoIdentity identity;
    identity.path = path.string();
    // A supplied lookup replaces the edit history entirely: when it finds nothing, the ID stays
    // empty and the history is not consulted.
    if (assetID) {
        identity.assetID = assetID(path);
    } else if (const auto id = RawEditHistory::assetID(path)) {
        identity.assetID = id->string();
    }
    identity.name = url.filename().string();
    return identity;
}

}  // namespace vt
