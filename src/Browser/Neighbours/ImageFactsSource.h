// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/PixelSize.h"
#include "Metadata/Exif/ImageEXIFMetadata.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace vt {

// The EXIF facts of one image that the browser's sort reads.
struct ImageSortMetadata {
    std::optional<Date> captureDate;
    std::optional<Date> dateCreated;   // from the file system
    std::optional<Date> dateModified;  // from the file system
    std::int64_t fileSize = 0;         // bytes
};

// What the browser model reads of image files through the image services of other areas:
// the EXIF reader's memory and its reads, the pixel dimensions that the image source states,
// and the orientation kept in an image's sidecar. The start-up installs the real readers;
// until one is installed nothing is known, which the browser treats as "not read yet".
class ImageFactsSource {
public:
    virtual ~ImageFactsSource() = default;

    // What the EXIF reader holds for exactly this URL; never touches the file.
    virtual std::optional<ImageSortMetadata> cachedMetadata(const std::filesystem::path& url) const = 0;
    // Reads the file's EXIF facts into the reader's memory. Blocking; any thread.
    virtual void readMetadata(const std::filesystem::path& url) = 0;
    // The stored pixel width and height (orientation not applied), or nothing.
    virtual std::optional<PixelSize> pixelSize(const std::filesystem::path& url) const = 0;
    // The EXIF reader's record of the image, read now when it holds none; nothing when the
    // file cannot be read as an image (or another thread is reading it at that moment).
    // Blocking; any thread.
    virtual std::optional<ImageEXIFMetadata> exifMetadata(const std::filesystem::path&) { return std::nullopt; }
    // The orientation stored in the image's sidecar (its tiff:Orientation), or nothing when
    // it has no sidecar or the sidecar states none. Blocking; any thread.
    virtual std::optional<XMPOrientation> sidecarOrientation(const std::filesystem::path&) { return std::nullopt; }

    // The installed source; a source that knows nothing when none is installed.
    static std::shared_ptr<ImageFactsSource> current();
    // Installs the process-wide source (nullptr: back to knowing nothing).
    static void install(std::shared_ptr<ImageFactsSource> source);
    // Whether a source is installed (the start-up installs the program's own).
    static bool isInstalled();
};

}  // namespace vt
