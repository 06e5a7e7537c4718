// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FileTypeFilter.h"
#include "Browser/Items/ImageFile.h"
#include "Browser/Model/CatalogStore.h"
#include "Browser/Model/Catalogue/CatalogTreeWalk.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// The catalogue's images and their count per file type.
struct CatalogContents {
    std::vector<ImageFile> images;
    std::map<std::string, std::int64_t> counts;
};

// What the walk reads besides the images' own attributes: the folders' listings, and the
// entries the store keeps under a key.
struct CatalogSources {
    OpenFolderListing open = openFolderListing;
    std::function<std::optional<std::vector<CatalogStore::Entry>>(const std::string& key)> stored =
        [](const std::string& key) { return CatalogStore::shared().load(key); };
};

// Walks the favourites for the catalogue on the calling (catalogue) queue: the images below
// each root folder (hidden entries skipped, packages not entered, links not followed) and a
// root that is an image itself. What the walk cannot see keeps its images from the store
// under `key`: a root on a volume that is not mounted keeps every cached image of that volume,
// a folder passed over (an I/O error, gone for the moment) its cached images but those of
// folders the walk did list. About every 1.5 s it hands what it has found to `progress`; it
// gives up, returning nothing, as soon as `superseded` holds.
std::optional<CatalogContents> walkCatalog(const std::vector<std::filesystem::path>& roots, const std::string& key,
                                           const std::function<bool()>& superseded,
                                           const std::function<void(const CatalogContents&)>& progress,
                                           const CatalogSources& sources = {});

// Whether a stored image below a folder the walk passed over stays: only when no folder
// between them was listed to its end, which would have shown the image.
bool keepsStoredImage(const std::filesystem::path& image, const std::filesystem::path& passedOver,
                      const std::set<std::string>& listed);

// The contents the store keeps under `key`, as the catalogue shows them; nothing when it
// keeps none.
std::optional<CatalogContents> storedCatalog(const std::string& key);

// The store's entries for the images.
std::vector<CatalogStore::Entry> catalogStoreEntries(const std::vector<ImageFile>& images);

// By file name, in plain string order of the composed forms; equal names keep their order.
void sortCatalogByFileName(std::vector<ImageFile>& images);

// The file-type rows of the counts in name order, selected as `selected` notes them.
std::vector<FileTypeFilter> catalogRows(const std::map<std::string, std::int64_t>& counts,
                                        const std::map<std::string, bool>& selected);

}  // namespace vt
