// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Neighbours/ImageFactsSource.h"

namespace vt {

class ImageMetadataReader;

// The image facts the program runs on: the EXIF reader's records (each file read once while
// it keeps its modification time and size) and the orientation in the image's sidecar as the
// orientation service states it. Reads block and belong on the browser's background queues.
class ImageReaderFacts final : public ImageFactsSource {
public:
    // Over the process-wide reader.
    ImageReaderFacts();
    // Over a reader of its own (tests).
    explicit ImageReaderFacts(ImageMetadataReader& reader);

    std::optional<ImageSortMetadata> cachedMetadata(const std::filesystem::path& url) const override;
    void readMetadata(const std::filesystem::path& url) override;
    std::optional<PixelSize> pixelSize(const std::filesystem::path& url) const override;
    std::optional<ImageEXIFMetadata> exifMetadata(const std::filesystem::path& url) override;
    std::optional<XMPOrientation> sidecarOrientation(const std::filesystem::path& url) override;

private:
    ImageMetadataReader& reader_;
};

}  // namespace vt
