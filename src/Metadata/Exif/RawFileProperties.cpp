// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/RawFileProperties.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Types/UniformType.h"

#include <libraw/libraw.h>
#include <libraw/libraw_datastream.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace vt {

namespace keys = platform::imageproperty;

namespace {

// Reads the headers of a camera raw file through LibRaw and builds a property dictionary from
// them, with nested TIFF and EXIF parts. While rawFileProperties opens the file, LibRaw calls
// collectTag for the tags it meets; TagReader decodes the wanted ones from the stream into a
// TagTexts. Once the file is open, those values come first and LibRaw's own fields fill most of
// the gaps. The handler must therefore be registered before the open call, and the TagTexts must
// live through it.
enum : int { kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5 };

// The texts and exact rationals that LibRaw's own fields keep only rounded, normalised
// ("EOS M50" for "Canon EOS M50") or not at all.
struct TagTexts {
    // An empty slot means the tag was absent or unusable. The three dates have no LibRaw field to
    // fall back on here, so they are then left out of the result.
    std::optional<std::string> make, model, dateTime;
    std::optional<std::string> dateTimeOriginal, dateTimeDigitized, lensModel;
    std::optional<double> exposureTime, fNumber, focalLength;
    std::optional<std::int64_t> iso;
};

// Decodes one tag value from the stream's current position. It neither seeks nor owns the stream,
// so each read moves on from where the last one ended.
class TagReader {
public:
    // 0x4949 is the TIFF mark "II" for little-endian; any other value is read as big-endian.
    TagReader(void* stream, unsigned byteOrder)
        : stream_(static_cast<LibRaw_abstract_datastream*>(stream)), little_(byteOrder == 0x4949) {}

    std::optional<std::string> text(int count) {
        // The count comes from the file, so it is bounded before memory is reserved for it.
        if (count < 1 || count > 1024) return std::nullopt;
        std::string bytes(std::size_t(count), '\0');
        if (stream_->read(bytes.data(), 1, count) != count) return std::nullopt;
        // The text ends at the first NUL, and padding blanks before it are trimmed: "NIKON  "
        // followed by a NUL becomes "NIKON".
        const std::size_t nul = bytes.find('\0');
        if (nul != std::string::npos) bytes.resize(nul);
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        return bytes;
    }
    std::optional<std::uint32_t> u16() {
        unsigned char b[2];
        if (stream_->read(b, 1, 2) != 2) return std::nullopt;
        return little_ ? std::uint32_t(b[0] | b[1] << 8) : std::uint32_t(b[0] << 8 | b[1]);
    }
    std::optional<std::uint32_t> u32() {
        unsigned char b[4];
        if (stream_->read(b, 1, 4) != 4) return std::nullopt;
        // Each byte is widened before the shift, because a byte of 128 or more shifted by 24 would
        // not fit a signed int.
        return little_ ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24
                       : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    }
    std::optional<double> rational(int type) {
        if (type != kTiffRational) return std::nullopt;
        // The numerator is stored first, so these two reads must stay in this order. 1 over 250
        // gives 0.004; a zero denominator gives nothing.
        const auto n = u32();
        const auto d = u32();
        if (!n || !d || *d == 0) return std::nullopt;
        return double(*n) / double(*d);
    }
    std::optional<std::int64_t> integer(int type) {
        if (type == kTiffShort) return u16();
        if (type == kTiffLong) return u32();
        return std::nullopt;
    }

private:
    LibRaw_abstract_datastream* stream_;
    bool little_;
};

// Tags can turn up more than once in a file; the first usable value stays, and an empty one does
// not take the slot.
template <class T>
void keepFirst(std::optional<T>& slot, std::optional<T> value) {
    if (!slot && value) slot = std::move(value);
}

// LibRaw tags the values of TIFF directories with their directory above bit 16 and hands
// the EXIF directory's tags over bare.
void collectTag(void* context, int tag, int type, int count, unsigned byteOrder, void* stream, INT64 /*base*/) {
    if (!context || !stream || count < 1) return;
    auto& texts = *static_cast<TagTexts*>(context);
    TagReader reader(stream, byteOrder);
    const int number = tag & 0xFFFF;
    // 0x1010F differs from its low half 0x010F and so belongs to a TIFF directory, while a bare
    // 0x9003 equals its own and is an EXIF tag.
    if (tag != number) {
        if (type != kTiffAscii) return;
        switch (number) {
            case 0x010F: keepFirst(texts.make, reader.text(count)); break;
            case 0x0110: keepFirst(texts.model, reader.text(count)); break;
            case 0x0132: keepFirst(texts.dateTime, reader.text(count)); break;
            default: break;
        }
        return;
    }
    switch (number) {
        case 0x9003: if (type == kTiffAscii) keepFirst(texts.dateTimeOriginal, reader.text(count)); break;
        case 0x9004: if (type == kTiffAscii) keepFirst(texts.dateTimeDigitized, reader.text(count)); break;
        case 0xA434: if (type == kTiffAscii) keepFirst(texts.lensModel, reader.text(count)); break;
        case 0x829A: keepFirst(texts.exposureTime, reader.rational(type)); break;
        case 0x829D: keepFirst(texts.fNumber, reader.rational(type)); break;
        case 0x920A: keepFirst(texts.focalLength, reader.rational(type)); break;
        case 0x8827: keepFirst(texts.iso, reader.integer(type)); break;
        default: break;
    }
}

// LibRaw's flip codes as EXIF orientations.
int exifOrientation(int flip) {
    // The codes 5 and 6 are the quarter turns, counter-clockwise and clockwise. Any code not
    // listed counts as upright.
    switch (flip) {
        case 3: return 3;
        case 5: return 8;
        case 6: return 6;
        default: return 1;
    }
}

// Zero, negative and non-finite values count as unknown, so they do not reach the dictionary as
// real settings.
std::optional<double> positive(float value) {
    return std::isfinite(value) && value > 0 ? std::optional<double>(value) : std::nullopt;
}

bool hasRawExtension(const std::filesystem::path& path) {
    return platform::isCameraRawFilenameExtension(platform::lowercaseExtension(path));
}

// An absent value adds no key at all, so readers of the dictionary see it as missing rather than
// as an empty value.
template <class T>
void put(ValueMap& map, const char* key, const std::optional<T>& value) {
    if (value) map.emplace(key, Value(*value));
}

std::optional<std::string> nonEmptyText(const char* text) {
    return text && *text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

std::optional<ValueMap> rawFileProperties(const std::filesystem::path& path) {
    // Files without a camera raw extension are turned away before LibRaw opens them.
    if (!hasRawExtension(path)) return std::nullopt;
    try {
        // On the heap because a LibRaw object is too large to put on a thread's stack without
        // care.
        auto raw = std::make_unique<LibRaw>();
        TagTexts texts;
        raw->set_exifparser_handler(&collectTag, &texts);
        if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return std::nullopt;
        const libraw_image_sizes_t& sizes = raw->imgdata.sizes;

        // The camera's own crop inside the sensor margins when LibRaw knows it.
        int width = sizes.width;
        int height = sizes.height;
        const libraw_raw_inset_crop_t& crop = sizes.raw_inset_crop;
        // The crop is used only when both sides are set, neither is 0xFFFF, and it fits within the
        // raw frame; otherwise the size from LibRaw's width and height stays.
        if (crop.cwidth > 0 && crop.cheight > 0 && crop.cwidth != 0xFFFF && crop.cheight != 0xFFFF &&
            crop.cwidth <= sizes.raw_width && crop.cheight <= sizes.raw_height) {
            width = crop.cwidth;
            height = crop.cheight;
        }
        if (width < 1 || height < 1) return std::nullopt;

        ValueMap properties;
        properties[keys::kPixelWidth] = width;
        properties[keys::kPixelHeight] = height;
        properties[keys::kColorModel] = keys::kColorModelRGB;
        const int orientation = exifOrientation(sizes.flip);
        // The flip is only recorded here, not applied to the width and height above. Code that
        // wants the displayed size swaps them itself.
        properties[keys::kOrientation] = orientation;

        const libraw_iparams_t& ids = raw->imgdata.idata;
        ValueMap tiff;
        put(tiff, keys::kTIFFMake, texts.make ? texts.make : nonEmptyText(ids.make));
        put(tiff, keys::kTIFFModel, texts.model ? texts.model : nonEmptyText(ids.model));
        put(tiff, keys::kTIFFDateTime, texts.dateTime);
        tiff[keys::kTIFFOrientation] = orientation;
        properties[keys::kTIFFDictionary] = std::move(tiff);

        const libraw_imgother_t& other = raw->imgdata.other;
        ValueMap exif;
        put(exif, keys::kExifExposureTime, texts.exposureTime ? texts.exposureTime : positive(other.shutter));
        put(exif, keys::kExifFNumber, texts.fNumber ? texts.fNumber : positive(other.aperture));
        put(exif, keys::kExifFocalLength, texts.focalLength ? texts.focalLength : positive(other.focal_len));
        std::optional<std::int64_t> iso = texts.iso;
        // LibRaw holds the speed as a float, so it is rounded to the nearest integer: 99.6 becomes
        // 100.
        if (!iso && positive(other.iso_speed)) iso = std::llround(other.iso_speed);
        // Wrapped in an array because readImageProperties takes the ISO value from the first
        // element of one.
        if (iso) exif[keys::kExifISOSpeedRatings] = ValueArray{Value(*iso)};
        put(exif, keys::kExifLensModel, texts.lensModel ? texts.lensModel : nonEmptyText(raw->imgdata.lens.Lens));
        put(exif, keys::kExifDateTimeOriginal, texts.dateTimeOriginal);
        put(exif, keys::kExifDateTimeDigitized, texts.dateTimeDigitized);
        properties[keys::kExifDictionary] = std::move(exif);
        return properties;
    } catch (...) {
        // Exceptions end here as "no properties", the same answer as for a file LibRaw cannot
        // open.
        return std::nullopt;
    }
}

}  // namespace vt
