// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Record.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt {

// One photo of a gallery someone shared, as its "Photo" record describes it.
struct SharedPhoto {
    cloud::RecordID id;
    std::string filename;
    std::int64_t sortOrder = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteSize = 0;
    std::optional<Date> captureDate;
    std::optional<Bytes> thumbnailData;

    // Missing or mistyped fields take their defaults; the thumbnail file is read here.
    static SharedPhoto fromRecord(const cloud::Record& record);
    bool operator==(const SharedPhoto& other) const { return id == other.id; }
};

struct SharedGallery {
    cloud::ZoneID zoneID;
    cloud::DatabaseScope scope = cloud::DatabaseScope::sharedScope;
    std::string title;
    std::vector<SharedPhoto> photos;  // display order
};

enum class SharedGalleryError {
    noGalleryInZone,
    noImage,
    notAnImage,
};

// "shared.error.noGallery", "shared.error.noImage", "shared.error.notAnImage".
std::string localizedDescription(SharedGalleryError error);

// Anything a shared-gallery operation can end with, kept as it was raised.
struct SharedGalleryFailure {
    std::variant<cloud::CloudError, SharedGalleryError, Error> error;

    SharedGalleryFailure(cloud::CloudError e) : error(std::move(e)) {}
    SharedGalleryFailure(SharedGalleryError e) : error(e) {}
    SharedGalleryFailure(Error e) : error(std::move(e)) {}

    template <class T>
    const T* as() const { return std::get_if<T>(&error); }
    std::string localizedDescription() const;
};

template <class T>
using SharedGalleryResult = Result<T, SharedGalleryFailure>;

}  // namespace vt
