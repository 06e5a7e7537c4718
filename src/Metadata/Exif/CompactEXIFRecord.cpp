// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/CompactEXIFRecord.h"

#include <array>
#include <optional>

namespace vt {

namespace compact_exif {
namespace {

// Packs an EXIF record into fixed-size numbers, one string and a bit mask, and unpacks it again.
// The constructor appends the present texts to the string, each behind its length, and sets a bit
// for each optional value that is there. expand() walks the string from the start, using the bits
// to know which texts to expect. Both sides go through the same table, so the order of packing and
// unpacking agrees.
enum Bit : std::uint32_t {
    colorSpaceBit = 1u << 0,
    colorProfileBit = 1u << 1,
    cameraMakeBit = 1u << 2,
    cameraModelBit = 1u << 3,
    lensBit = 1u << 4,
    shutterSpeedBit = 1u << 5,
    dateCreatedBit = 1u << 6,
    dateModifiedBit = 1u << 7,
    captureDateBit = 1u << 8,
    isoBit = 1u << 9,
    apertureBit = 1u << 10,
    focalLengthBit = 1u << 11,
};

// The optional texts in the order they are packed; the file type, always there, comes last.
using TextField = std::optional<std::string> ImageEXIFMetadata::*;
constexpr std::array<std::pair<TextField, Bit>, 6> optionalTexts{{
    {&ImageEXIFMetadata::colorSpace, colorSpaceBit},
    {&ImageEXIFMetadata::colorProfile, colorProfileBit},
    {&ImageEXIFMetadata::cameraMake, cameraMakeBit},
    {&ImageEXIFMetadata::cameraModel, cameraModelBit},
    {&ImageEXIFMetadata::lens, lensBit},
    {&ImageEXIFMetadata::shutterSpeed, shutterSpeedBit},
}};

// The length goes out seven bits at a time, lowest first, with the high bit set while more follow:
// 300 becomes 0xAC 0x02. An empty text still takes one byte, a zero.
void appendText(std::string& out, const std::string& text) {
    std::size_t length = text.size();
    do {
        const auto low = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        out.push_back(static_cast<char>(length ? low | 0x80 : low));
    } while (length);
    out += text;
}

// Reverses appendText and moves `at` past the text, ready for the next call: 0xAC 0x02 gives 44 +
// (2 << 7) = 300. `at` must stand on the first length byte of a packed text.
std::string nextText(const std::string& in, std::size_t& at) {
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        length |= std::size_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
    }
    std::string text = in.substr(at, length);
    at += length;
    return text;
}

}  // namespace
}  // namespace compact_exif

// Absent numbers and dates are stored as 0; the bits set below tell them from a real 0.
CompactEXIFRecord::CompactEXIFRecord(const ImageEXIFMetadata& record)
    : width_(record.width),
      height_(record.height),
      orientation_(record.orientation),
      fileSize_(record.fileSize),
      dateCreated_(record.dateCreated ? record.dateCreated->time_since_epoch().count() : 0),
      dateModified_(record.dateModified ? record.dateModified->time_since_epoch().count() : 0),
      captureDate_(record.captureDate ? record.captureDate->time_since_epoch().count() : 0),
      iso_(record.iso.value_or(0)),
      aperture_(record.aperture.value_or(0)),
      focalLength_(record.focalLength.value_or(0)) {
    for (const auto& [field, bit] : compact_exif::optionalTexts) {
        if (!(record.*field)) continue;
        present_ |= bit;
        compact_exif::appendText(texts_, *(record.*field));
    }
    // The file type has no bit, so it is packed even when empty.
    compact_exif::appendText(texts_, record.fileType);
    if (record.dateCreated) present_ |= compact_exif::dateCreatedBit;
    if (record.dateModified) present_ |= compact_exif::dateModifiedBit;
    if (record.captureDate) present_ |= compact_exif::captureDateBit;
    if (record.iso) present_ |= compact_exif::isoBit;
    if (record.aperture) present_ |= compact_exif::apertureBit;
    if (record.focalLength) present_ |= compact_exif::focalLengthBit;
    // The string grew by appending; this asks for the spare capacity back, as the object is kept
    // for long.
    texts_.shrink_to_fit();
}

ImageEXIFMetadata CompactEXIFRecord::expand() const {
    ImageEXIFMetadata record;
    record.width = width_;
    record.height = height_;
    record.orientation = orientation_;
    record.fileSize = fileSize_;
    std::size_t at = 0;
    // An absent text left no bytes behind, so reading one without its bit would consume the text
    // that follows.
    for (const auto& [field, bit] : compact_exif::optionalTexts)
        if (present_ & bit) record.*field = compact_exif::nextText(texts_, at);
    record.fileType = compact_exif::nextText(texts_, at);
    // Ticks are stored in Date's own unit, so dates come back without rounding.
    const auto date = [this](compact_exif::Bit bit, Date::rep ticks) {
        return present_ & bit ? std::optional<Date>(Date(Date::duration(ticks))) : std::nullopt;
    };
    record.dateCreated = date(compact_exif::dateCreatedBit, dateCreated_);
    record.dateModified = date(compact_exif::dateModifiedBit, dateModified_);
    record.captureDate = date(compact_exif::captureDateBit, captureDate_);
    if (present_ & compact_exif::isoBit) record.iso = iso_;
    if (present_ & compact_exif::apertureBit) record.aperture = aperture_;
    if (present_ & compact_exif::focalLengthBit) record.focalLength = focalLength_;
    return record;
}

}  // namespace vt
