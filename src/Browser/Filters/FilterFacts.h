// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

struct ImageEXIFMetadata;
struct XMPMetadata;
struct XMPOrientation;

// The values of one browser item in the nine filter categories. Each filter row is named
// with one such value, and the matcher computes the same texts again, so an item matches a
// row exactly when its text equals the row's name. Derived, counted and dropped within one
// rebuild of the rows; never stored.
struct FilterFacts {
    bool isFolder = false;
    std::string fileTypeName;           // "Folder", or the image's file-type display name
    std::optional<Date> dateCreated;    // the file's creation date, as the EXIF reader reports it
    std::optional<Date> dateModified;   // the file's modification date, likewise
    std::optional<std::string> orientation;   // "Landscape", "Portrait", "Square", "Unknown"
    std::optional<std::string> aspectRatio;   // of the oriented size
    std::optional<std::string> colorMode;
    std::optional<std::string> colorProfile;  // "Untagged" when the image names none
    std::optional<std::int64_t> rating;       // 0 when the basic section has no rating
    std::optional<std::string> label;         // as stored; never empty

    // The facts every folder item has: the file type "Folder" and nothing else.
    static const FilterFacts& folder();
};

// The facts of one item. For an image this asks the EXIF reader and the sidecar orientation
// of the installed ImageFactsSource (blocking, any thread) and reads the item's own XMP.
FilterFacts extractFilterFacts(const BrowserItem& item);

// The rating an image filters by: its XMP basic section's rating, 0 when the section has
// none; nothing without XMP or without a basic section.
std::optional<std::int64_t> filterRating(const XMPMetadata* xmp);
// The label an image filters by, as stored; nothing when absent or empty.
std::optional<std::string> filterLabel(const XMPMetadata* xmp);
// The colour-profile name of an image: its profile, or "Untagged".
std::string colorProfileName(const ImageEXIFMetadata& metadata);

}  // namespace vt
