// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/ImageFile.h"

#include "Browser/Neighbours/ImageFactsSource.h"
#include "Platform/Files/FileUtil.h"

namespace vt {

ImageFile::ImageFile(std::filesystem::path url, Date modificationDate, bool hasXMPSidecar)
    : ImageFile(identity(url), url, UUID::random(), modificationDate, hasXMPSidecar) {}

ImageFile::ImageFile(UUID id, std::filesystem::path url, UUID folderID, Date modificationDate, bool hasXMPSidecar)
    : hasXMPSidecar(hasXMPSidecar),
      id_(id),
      url_(std::make_shared<const std::filesystem::path>(std::move(url))),
      folderID_(folderID),
      modificationDate_(modificationDate) {}

UUID ImageFile::identity(const std::filesystem::path& url) {
    return UUID::named(platform::standardizedPath(url).native());
}

std::optional<PixelSize> ImageFile::pixelSize() const {
    if (cachedSize) return cachedSize;
    return ImageFactsSource::current()->pixelSize(url());
}

// What a moved-from value answers.
const std::filesystem::path& ImageFile::noURL() {
    static const std::filesystem::path empty;
    return empty;
}

}  // namespace vt
