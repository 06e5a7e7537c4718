// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewCache.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Security/VTSecurityScope.h"

namespace vt {

namespace fs = std::filesystem;
using platform::Picture;

std::string sha256HexString(const std::array<std::uint8_t, 32>& digest) {
    return platform::toHex(digest.data(), digest.size());
}

fs::path FolderPreviewCache::diskCacheURL(const fs::path& folder) const {
    return diskCacheDirectory / (sha256HexString(platform::SHA256::hash(pathText(folder))) + ".heic");
}

std::optional<Picture> FolderPreviewCache::loadFromDisk(const fs::path& folder) const {
    const fs::path file = diskCacheURL(folder);
    const auto stored = platform::modificationDate(file);
    if (!stored) return std::nullopt;

    // A folder changed after its preview was written is composed again; on a volume that is
    // not mounted the folder cannot be looked at, and the stored preview is all there is.
    const auto root = volumeRootPath(folder);
    if (!root || isVolumeRoot(*root)) {
        const auto changed = platform::modificationDate(folder);
        if (changed && *changed > *stored) return std::nullopt;
    }

    auto source = platform::ImageSource::open(file);
    if (!source) return std::nullopt;
    auto picture = source->decode();
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

bool FolderPreviewCache::loadDiskCopyIntoMemory(const fs::path& folder) {
    auto image = loadFromDisk(folder);
    if (!image) return false;
    insertIntoMemory(folder, *image);
    return true;
}

void FolderPreviewCache::saveToDisk(const Picture& image, const fs::path& folder) const {
    platform::EncodeOptions options;
    options.quality = 0.85;
    const auto bytes = platform::ImageDestination::encode(image, platform::ImageFormat::heic, options);
    if (!bytes) return;
    // A reader (another request, the next launch) never sees a half-written preview.
    (void)platform::atomicWrite(diskCacheURL(folder), *bytes);
}

}  // namespace vt
