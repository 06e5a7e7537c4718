// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedGallery.h"

#include "Platform/Files/BoundedRead.h"
#include "Publish/GalleryRecords.h"
#include "Utils/Logging/Log.h"

#include <cerrno>

namespace vt {

namespace {

std::int64_t integerOr0(const cloud::Record& record, const char* key) {
    const auto* value = record.get<std::int64_t>(key);
    return value ? *value : 0;
}

// The thumbnail as the sharer's server copy gave it: absent when it cannot be read, and when
// it is larger than any thumbnail should be.
std::optional<Bytes> thumbnailBytes(const cloud::Record& record, const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    auto bytes = platform::readFileAtMost(file, GalleryRecords::maxThumbBytes);
    if (!bytes) {
        if (bytes.error().code == EFBIG)
            VT_BLOG("⚠️ SHARE: thumbnail of " + record.recordID().recordName + " refused — " + bytes.error().message);
        return std::nullopt;
    }
    return Bytes(bytes->begin(), bytes->end());
}

}  // namespace

SharedPhoto SharedPhoto::fromRecord(const cloud::Record& record) {
    SharedPhoto photo;
    photo.id = record.recordID();
    const auto* filename = record.get<std::string>("filename");
    photo.filename = filename ? *filename : record.recordID().recordName;
    photo.sortOrder = integerOr0(record, "sortOrder");
    photo.width = integerOr0(record, "width");
    photo.height = integerOr0(record, "height");
    photo.byteSize = integerOr0(record, "byteSize");
    if (const auto* date = record.get<Date>("captureDate")) photo.captureDate = *date;
    if (const auto* thumb = record.get<cloud::Asset>("thumb")) photo.thumbnailData = thumbnailBytes(record, thumb->fileURL());
    return photo;
}

std::string localizedDescription(SharedGalleryError error) {
    switch (error) {
    case SharedGalleryError::noGalleryInZone:
        // "shared.error.noGallery" — Shared gallery error: the zone has no Gallery record
        return "This gallery isn't available any more — the person who shared it may have removed it.";
    case SharedGalleryError::noImage:
        // "shared.error.noImage" — Shared gallery error: the Photo record has no image asset
        return "This photo couldn't be downloaded.";
    case SharedGalleryError::notAnImage:
        // "shared.error.notAnImage" — Shared gallery error: the downloaded file is not a photo
        return "This file isn't a photo that can be opened. Use Save… to keep it.";
    }
    return {};
}

std::string SharedGalleryFailure::localizedDescription() const {
    if (const auto* cloud = as<cloud::CloudError>()) return cloud->shownText();
    if (const auto* own = as<SharedGalleryError>()) return vt::localizedDescription(*own);
    const auto& system = std::get<Error>(error);
    return system.message;
}

}  // namespace vt
