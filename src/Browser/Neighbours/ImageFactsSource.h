// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/PixelSize.h"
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
// the EXIF reader's memory and its reads, and the pixel dimensions that the image source
// states. The start-up installs the real readers; until one is installed nothing is known,
// which the browser treats as "not read yet".
class ImageFactsSource {
public:
    virtual ~ImageFactsSource() = default;

    // What the EXIF reader holds for exactly this URL; never touches the file.
    virtual std::optional<ImageSortMetadata> cachedMetadata(const std::filesystem::path& url) const = 0;
    // Reads the file's EXIF facts into the reader's memory. Blocking; any thread.
    virtual void readMetadata(const std::filesystem::path& url) = 0;
    // The stored pixel width and height (orientation not applied), or nothing.
    virtual std::optional<PixelSize> pixelSize(const std::filesystem::path& url) const = 0;

    // The installed source; a source that knows nothing when none is installed.
    static std::shared_ptr<ImageFactsSource> current();
    // Installs the process-wide source (nullptr: back to knowing nothing).
    static void install(std::shared_ptr<ImageFactsSource> source);
};

}  // namespace vt
