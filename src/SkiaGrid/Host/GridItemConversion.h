// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Metadata/Model/XMPMetadata.h"
#include "SkiaGrid/Model/PBGridItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// What the file system says about an image cell: read on a background queue, never while
// the grid converts its items on the main thread.
struct GridImageFileFacts {
    // The origin image's file name when the file carries the alias attribute.
    std::optional<std::string> aliasOriginName;
    // A file exists at the origin's place (the image's folder + that name).
    bool aliasOriginExists = false;
    // A file exists at the image's path (a symbolic link is followed).
    bool fileExists = true;
};

// Reads the facts from disk; any thread but the main one.
GridImageFileFacts readGridImageFileFacts(const std::filesystem::path& image);

// Everything a conversion needs besides the browser item, looked up by the host beforehand.
struct GridItemInputs {
    // Folders: the entry count when known (else the cell shows it as not yet known).
    std::optional<std::int64_t> folderCount;
    // Images: the browser item's XMP, else the sidecar data the grid loaded itself.
    const XMPMetadata* effectiveXMP = nullptr;
    // Images: the file facts when loaded; until then the cell shows no alias and no
    // missing-original mark.
    const GridImageFileFacts* facts = nullptr;
    bool isOffline = false;
    bool isWebPublished = false;
    bool isWebUploading = false;
};

// A new grid item for the browser item.
GridItemRef makeGridItem(const BrowserItem& item, const GridItemInputs& inputs);

// Applies the file facts to an image item made without them.
void applyFileFacts(PBGridItem& item, const GridImageFileFacts& facts, bool isOffline);

// Shows the image's XMP in its cell: the sidecar mark, the edit marks, the stars and the
// label. True when any of them changed.
bool applyXMP(PBGridItem& item, bool hasXMPSidecar, const XMPMetadata* xmp);

}  // namespace vt
