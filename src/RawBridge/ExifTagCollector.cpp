// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ExifTagCollector.h"

#include <libraw/libraw_datastream.h>

namespace vt {

namespace {

// Field type codes of the TIFF format. Types not listed here make the readers below return
// nothing.
enum : int {
    kTiffByte = 1, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5,
    kTiffSShort = 8, kTiffSLong = 9, kTiffSRational = 10,
};

// Decodes values from the stream's current position. Each read moves the stream on, so the order
// of calls decides which value is returned. It borrows the stream, which must outlive it. Byte
// order 0x4949 ("II") means little-endian; any other value is read as big-endian.
class TagValueReader {
public:
    TagValueReader(void* stream, unsigned byteOrder)
        : stream_(static_cast<LibRaw_abstract_datastream*>(stream)), little_(byteOrder == 0x4949) {}

    // The i-th value as a number; rationals divided only by the caller.
    std::optional<uint32_t> unsignedAt(int type) {
        switch (type) {
        case kTiffByte: { uint8_t b; return read(&b, 1) ? std::optional<uint32_t>(b) : std::nullopt; }
        case kTiffShort:
        case kTiffSShort: return u16();
        case kTiffLong:
        case kTiffSLong: return u32();
        default: return std::nullopt;
        }
    }

    std::optional<ExifRational> rationalAt(int type) {
        if (type == kTiffRational || type == kTiffSRational) {
            // Numerator first, then denominator: they are separate statements because the stream
            // must be read in that order.
            const auto n = u32();
            const auto d = u32();
            if (!n || !d) return std::nullopt;
            if (type == kTiffSRational) {
                // The cast through int32_t restores the sign: raw 0xFFFFFFFF becomes -1, not
                // 4294967295. The denominator may be 0 in either branch, so whoever divides must
                // check it.
                return ExifRational{float(int32_t(*n)), float(int32_t(*d))};
            }
            return ExifRational{float(*n), float(*d)};
        }
        if (const auto v = unsignedAt(type)) {
            // Integer types become value / 1, so a focal length written as SHORT 50 gives 50 / 1.
            return ExifRational{float(*v), 1.0f};
        }
        return std::nullopt;
    }

private:
    // A short read counts as a failure, so values cut off by the end of the stream are dropped.
    bool read(void* into, int bytes) { return stream_->read(into, 1, bytes) == bytes; }
    std::optional<uint32_t> u16() {
        uint8_t b[2];
        if (!read(b, 2)) return std::nullopt;
        return little_ ? uint32_t(b[0] | (b[1] << 8)) : uint32_t((b[0] << 8) | b[1]);
    }
    std::optional<uint32_t> u32() {
        uint8_t b[4];
        if (!read(b, 4)) return std::nullopt;
        return little_ ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                       : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }

    LibRaw_abstract_datastream* stream_;
    bool little_;
};

// The first readable value wins. An empty value leaves the slot open for a later tag.
template <class T>
void keepFirst(std::optional<T>& slot, const std::optional<T>& value) {
    if (!slot && value) slot = value;
}

std::optional<float> asFloat(const std::optional<uint32_t>& v) {
    return v ? std::optional<float>(float(*v)) : std::nullopt;
}

// Reads two values in file order, such as 8/1 and 16/1 giving {8, 16}. Any other count, a failed
// read or a zero denominator gives nothing.
std::optional<std::array<float, 2>> pairOf(TagValueReader& reader, int type, int count) {
    if (count != 2) return std::nullopt;
    const auto a = reader.rationalAt(type);
    const auto b = reader.rationalAt(type);
    if (!a || !b || a->denominator == 0 || b->denominator == 0) return std::nullopt;
    return std::array<float, 2>{a->numerator / a->denominator, b->numerator / b->denominator};
}

}  // namespace

// Sorts one tag into per-IFD facts or EXIF fields by the bits above its 16-bit number. The stream
// must stand at the tag's first value, since nothing here seeks.
void ExifTagCollector::onTag(int tag, int type, int count, unsigned byteOrder, void* stream) {
    if (stream == nullptr || count < 1) {
        return;
    }
    TagValueReader reader(stream, byteOrder);
    const int number = tag & 0xFFFF;
    // Tag 0x100100 splits into number 256 and ifdTag 1, so it sets the width in ifds_[0].
    const int ifdTag = tag >> 20;  // IFD number + 1 for TIFF IFD tags, 0 for EXIF tags

    // Bits 16 to 19 must be clear too; tags that use them fall through to the test below and are
    // dropped.
    if (ifdTag > 0 && (tag & 0xF0000) == 0) {
        IfdFacts& ifd = ifds_[ifdTag - 1];
        switch (number) {
        // Unlike the keepFirst fields, a later readable value replaces the earlier one, and a
        // failed read leaves it alone.
        case 256: if (const auto v = reader.unsignedAt(type)) ifd.width = *v; break;
        case 257: if (const auto v = reader.unsignedAt(type)) ifd.height = *v; break;
        case 262: if (const auto v = reader.unsignedAt(type)) ifd.photometric = *v; break;
        // Only the first IFD's orientation is taken; those of later IFDs are ignored.
        case 274: if (ifdTag == 1) keepFirst(exif_.orientation, reader.unsignedAt(type)); break;
        // Assigned directly, so a malformed repeat clears an earlier value.
        case 50719: ifd.cropOrigin = pairOf(reader, type, count); break;  // DefaultCropOrigin
        case 50720: ifd.cropSize = pairOf(reader, type, count); break;    // DefaultCropSize
        default: break;
        }
        return;
    }
    if (tag != number) {
        return;  // maker-note and vendor blocks
    }
    // The three sensitivity tags go to separate slots, with no choice made between them here.
    switch (number) {
    case 0x8827: keepFirst(exif_.isoSpeedRatings, asFloat(reader.unsignedAt(type))); break;
    case 0x8833: keepFirst(exif_.isoSpeed, asFloat(reader.unsignedAt(type))); break;
    case 0x8832: keepFirst(exif_.recommendedExposureIndex, asFloat(reader.unsignedAt(type))); break;
    case 0x829A: keepFirst(exif_.exposureTime, reader.rationalAt(type)); break;
    case 0x829D: keepFirst(exif_.fNumber, reader.rationalAt(type)); break;
    // ApertureValue is kept in its APEX units, not converted to an f-number, so it can't stand in
    // for fNumber directly.
    case 0x9202: keepFirst(exif_.apertureValue, reader.rationalAt(type)); break;
    case 0x920A: keepFirst(exif_.focalLength, reader.rationalAt(type)); break;
    default: break;
    }
}

}  // namespace vt
