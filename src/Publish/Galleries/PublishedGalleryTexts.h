// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// "1 photo" for one, else the count in decimal digits and " photos" (0 included).
std::string publishedGalleryPhotoPhrase(std::int64_t photoCount);
// "Web 2048 px" whatever the photos' sizes, "Full resolution" or "Original files".
std::string publishedGallerySizeText(PublishSizeOption size);
// The date in the locale's abbreviated date style and short time style, local time.
std::string publishedGalleryDateText(Date date, const char* locale = nullptr);
// Photo phrase, size and date joined by " · ".
std::string publishedGalleryDetailsLine(const PublishedGalleryEntry& entry, const char* locale = nullptr);
// "1 gallery", else the count and " galleries".
std::string publishedGalleriesFooterText(std::size_t count);

// The badge beside a gallery's title; none for an iCloud share anyone with the link may open.
struct PublishedGalleryBadge {
    enum class Tint { secondary, orange };
    std::string text;
    Tint tint = Tint::secondary;
    bool operator==(const PublishedGalleryBadge&) const = default;
};
std::optional<PublishedGalleryBadge> publishedGalleryBadge(const PublishedGalleryEntry& entry);

}  // namespace vt
