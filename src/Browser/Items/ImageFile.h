// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/PixelSize.h"
#include "Browser/Items/SharedValue.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace vt {

// One image in the browser. Identity, location and modification date are fixed when the
// value is made; the sidecar facts and the known pixel size may change on a copy.
// There is deliberately no equality: images are looked up by `url()`, keyed by `id()`.
class ImageFile {
public:
    // A new value with the path's `identity` and a fresh random `folderID`, as every
    // listing makes it: the same file read again keeps its `id`.
    ImageFile(std::filesystem::path url, Date modificationDate, bool hasXMPSidecar = false);
    // A value with the identifiers given.
    ImageFile(UUID id, std::filesystem::path url, UUID folderID, Date modificationDate, bool hasXMPSidecar = false);

    // The `id` of the image at `url`: a UUID named by its standardized path. Every scan
    // gives a file the same id, so what is keyed by it (the grid's selection among them)
    // survives the rescan that follows a sidecar write.
    static UUID identity(const std::filesystem::path& url);

    const UUID& id() const { return id_; }
    const std::filesystem::path& url() const { return url_ ? *url_ : noURL(); }
    // The same path, for a record that outlives this value and would otherwise copy it.
    const std::shared_ptr<const std::filesystem::path>& sharedURL() const { return url_; }
    const UUID& folderID() const { return folderID_; }
    Date modificationDate() const { return modificationDate_; }

    // `cachedSize` when known, else the size the file states (not stored); nothing when the
    // file cannot be read. Opens the file: meant for single images, not lists.
    std::optional<PixelSize> pixelSize() const;

    bool hasXMPSidecar = false;
    // The parsed sidecar, shared between copies of the value until one is edited.
    SharedValue<XMPMetadata> xmpMetadata;
    std::optional<PixelSize> cachedSize;

private:
    static const std::filesystem::path& noURL();

    UUID id_;
    // Shared between copies, and between values made for the same file while one is alive
    // (the folder's listing, the catalogue, a rescan): lists of ten thousand images are copied
    // whole, and a path copy allocates its text and its component list again.
    std::shared_ptr<const std::filesystem::path> url_;
    UUID folderID_;
    Date modificationDate_;
};

}  // namespace vt
