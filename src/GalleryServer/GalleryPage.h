// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"
#include "Cloud/Values/Record.h"

#include <string>
#include <vector>

namespace vt::gallery {

// The HTML of a gallery page: title, photo count, a grid of thumbnails (thumb256 and thumb as
// a source set) and, for each photo, a full view of its largest web rendition with its file
// name and capture date. Every text from a record is escaped; asset addresses are relative to
// the page and carry the namespace; the page needs no script and no inline style.
namespace GalleryPage {

// `photos` in the order they are shown; `baseAddress` makes the cover's absolute address.
std::string render(const std::string& galleryName, const cloud::Record& gallery, const std::vector<cloud::Record>& photos,
                   cloud::Environment environment, const std::string& baseAddress);
// The page for a gallery that is gone.
std::string goneMessage();
// The stylesheet the page links to ("gallery.css" beside it).
const std::string& stylesheet();

// Photo records in "sortOrder" order; records without it last, ties as given.
void sortBySortOrder(std::vector<cloud::Record>& photos);

}  // namespace GalleryPage

}  // namespace vt::gallery
