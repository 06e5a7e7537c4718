// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Exif/ImageEXIFMetadata.h"

#include <cstdint>
#include <string>

namespace vt {

// An EXIF record as the reader's cache keeps ten thousand of them: the texts in one string
// and the absent values as bits, a third of the record's own size. Gives back the same record.
class CompactEXIFRecord {
public:
    explicit CompactEXIFRecord(const ImageEXIFMetadata& record);

    ImageEXIFMetadata expand() const;

private:
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t orientation_ = 1;
    std::int64_t fileSize_ = 0;
    Date::rep dateCreated_ = 0;
    Date::rep dateModified_ = 0;
    Date::rep captureDate_ = 0;
    std::int64_t iso_ = 0;
    double aperture_ = 0;
    double focalLength_ = 0;
    std::uint32_t present_ = 0;  // which optional values are set
    std::string texts_;          // each text present: its length as a varint, then its bytes
};

}  // namespace vt
