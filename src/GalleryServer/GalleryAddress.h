// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"

#include <optional>
#include <string>
#include <string_view>

namespace vt::gallery {

// The parts of a gallery address that come from whoever sends the request. They are checked
// here and only their checked forms go further; none is ever joined into a path or SQL text.
namespace GalleryAddress {

inline constexpr const char* galleryType = "Gallery";
inline constexpr const char* photoType = "Photo";

// A gallery or photo record name: a UUID in either case, returned in the upper-case form the
// publisher writes. Nothing for anything else.
std::optional<std::string> recordName(std::string_view text);

// "development" picks that namespace; anything else, or nothing, is production.
cloud::Environment environment(std::string_view env);

// Whether `field` is one of the asset fields the server hands out for a record of `recordType`:
// "coverThumb" of a Gallery; "image", "thumb", "thumb256", "image1024", "image2048" of a Photo.
bool isServedAssetField(std::string_view recordType, std::string_view field);
bool isAssetFieldName(std::string_view field);

// The port of a base address such as "http://127.0.0.1:8787" (80 or 443 by scheme when it
// names none); nothing when the address has no usable port.
std::optional<int> portOf(std::string_view baseAddress);

}  // namespace GalleryAddress

}  // namespace vt::gallery
