// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Neighbours/ImageReaderFacts.h"

#include "Metadata/Exif/ImageMetadataReader.h"
#include "Metadata/Orientation/XMPOrientationLookup.h"

namespace vt {

namespace {

// Answers the browser's questions about image files by passing them to the metadata reader and the
// sidecar orientation lookup. Only the cached query is limited to what the reader already holds;
// the others may read the file and so may block. Sort facts are a four-field extract of the
// reader's full record.
ImageSortMetadata sortMetadata(const ImageEXIFMetadata& record) {
    return ImageSortMetadata{record.captureDate, record.dateCreated, record.dateModified, record.fileSize};
}

}  // namespace

ImageReaderFacts::ImageReaderFacts() : ImageReaderFacts(ImageMetadataReader::shared()) {}

// Only a reference is kept, so the reader must outlive this object.
ImageReaderFacts::ImageReaderFacts(ImageMetadataReader& reader) : reader_(reader) {}

std::optional<ImageSortMetadata> ImageReaderFacts::cachedMetadata(const std::filesystem::path& url) const {
    const auto record = reader_.cachedMetadata(url);
    if (!record) return std::nullopt;
    return sortMetadata(*record);
}

// The record is dropped here because a later cached query fetches it from the reader.
void ImageReaderFacts::readMetadata(const std::filesystem::path& url) { (void)reader_.readMetadata(url); }

// The reader's record holds the stored size, so the full-screen view's question costs no
// second opening of a file the grid has read already.
std::optional<PixelSize> ImageReaderFacts::pixelSize(const std::filesystem::path& url) const {
    const auto record = reader_.readMetadata(url);
    // A width or height below 1 is reported as unknown, not as an empty size.
    if (!record || record->width < 1 || record->height < 1) return std::nullopt;
    return PixelSize{double(record->width), double(record->height)};
}

std::optional<ImageEXIFMetadata> ImageReaderFacts::exifMetadata(const std::filesystem::path& url) {
    return reader_.readMetadata(url);
}

std::optional<XMPOrientation> ImageReaderFacts::sidecarOrientation(const std::filesystem::path& url) {
    return XMPOrientationLookup::xmpOrientation(url);
}

}  // namespace vt
