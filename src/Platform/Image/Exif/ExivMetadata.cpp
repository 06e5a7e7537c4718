// SPDX-License-Identifier: GPL-3.0-or-later
// The only file that includes exiv2: its headers are heavy and its calls throw, so every
// entry point here catches everything and answers with plain values.
#include "Platform/Image/Exif/ExivMetadata.h"

#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/Exif/RafRawSize.h"
#include "Platform/Text/UTF8Validity.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace vt::platform::detail {

namespace {

namespace keys = imageproperty;

// Reads EXIF, XMP, IPTC and ICC data through exiv2 into plain values, and rewrites metadata to
// match new pixels. The four entry points call prepareExiv2 before they touch any data, then work
// inside a try block that turns exceptions into nullopt. readWithExiv2 and decodeExifBlock share
// dictionariesOf, which sorts tags into dictionaries by group. This mutex is shared between calls:
// the XMP toolkit locks it through lockXmpToolkit, and its static lifetime keeps the pointer
// handed to exiv2 valid.
std::mutex gXmpToolkitMutex;

// One callback serves both directions: exiv2 passes back the pointer given to initialize, with
// lock telling whether to take or release the mutex.
void lockXmpToolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock) mutex->lock();
    else mutex->unlock();
}

// The XMP toolkit must be set up once before threads use it; exiv2's warnings about damaged
// files would go to stderr, and BMFF (HEIF, CR3) support is off unless asked for.
void prepareExiv2() {
    // Threads that arrive during the first call wait until the setup is complete, so none of them
    // can use a half-initialized toolkit.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpToolkit, &gXmpToolkitMutex);
        Exiv2::enableBMFF(true);
    });
}

// EXIF text is ASCII by the standard, but cameras and tools write Latin-1 too; keep it
// readable as UTF-8 either way. Trailing NULs and blanks are padding.
std::string cleanText(std::string text) {
    // The cut at the first NUL comes before the trimming, so blanks that stood in front of the NUL
    // are removed too: "ACME \0xyz" becomes "ACME".
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Valid UTF-8 has to leave here unchanged, because the loop below would encode its multi-byte
    // characters a second time.
    if (platform::isValidUTF8(text)) return text;
    std::string utf8;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            utf8 += ch;
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> textOf(const Exiv2::Exifdatum& datum) {
    // Only ASCII-typed values count as text. One that holds nothing but blanks passes this test
    // and comes out as an empty string, not as nullopt.
    if (datum.typeId() != Exiv2::asciiString || datum.count() == 0) return std::nullopt;
    return cleanText(datum.toString());
}

bool isIntegerType(Exiv2::TypeId type) {
    switch (type) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return true;
        default:
            return false;
    }
}

// Refuses other types instead of converting them, so a rational is not silently truncated to an
// integer. An index past the last value gives nullopt as well; the index must not be negative.
std::optional<std::int64_t> integerAt(const Exiv2::Exifdatum& datum, long index) {
    if (!isIntegerType(datum.typeId()) || index >= datum.count()) return std::nullopt;
    return static_cast<std::int64_t>(datum.toLong(index));
}

// Rationals as doubles (exiv2's own conversion goes through float); integers widen.
std::optional<double> numberOf(const Exiv2::Exifdatum& datum) {
    if (datum.count() < 1) return std::nullopt;
    const Exiv2::Value& value = datum.value();
    switch (datum.typeId()) {
        case Exiv2::unsignedRational: {
            const auto* r = dynamic_cast<const Exiv2::URationalValue*>(&value);
            // A zero denominator means there is no usable value; the caller then leaves the key
            // out instead of storing infinity or NaN.
            if (!r || r->value_.empty() || r->value_[0].second == 0) return std::nullopt;
            return double(r->value_[0].first) / double(r->value_[0].second);
        }
        case Exiv2::signedRational: {
            const auto* r = dynamic_cast<const Exiv2::RationalValue*>(&value);
            if (!r || r->value_.empty() || r->value_[0].second == 0) return std::nullopt;
            return double(r->value_[0].first) / double(r->value_[0].second);
        }
        case Exiv2::tiffFloat:
        case Exiv2::tiffDouble:
            return double(datum.toFloat(0));
        default:
            // Integer types end up here; text and other types fail in integerAt and give nullopt.
            if (auto i = integerAt(datum, 0)) return double(*i);
            return std::nullopt;
    }
}

// Degrees, minutes and seconds as three rationals, to unsigned decimal degrees.
std::optional<double> degreesOf(const Exiv2::Exifdatum& datum) {
    // The result carries no sign: the hemisphere is stored under its own reference key, and a
    // reader needs both to place the point.
    if (datum.typeId() != Exiv2::unsignedRational || datum.count() < 1) return std::nullopt;
    const auto* r = dynamic_cast<const Exiv2::URationalValue*>(&datum.value());
    if (!r) return std::nullopt;
    double degrees = 0;
    double unit = 1;
    for (std::size_t i = 0; i < r->value_.size() && i < 3; ++i) {
        // A zero denominator in any of the three parts discards the whole coordinate, not just
        // that part.
        if (r->value_[i].second == 0) return std::nullopt;
        // The unit grows from 1 to 60 to 3600, so 48/1, 30/1, 36/1 adds up to 48 + 0.5 + 0.01 =
        // 48.51. A value with fewer than three parts simply stops early.
        degrees += double(r->value_[i].first) / double(r->value_[i].second) / unit;
        unit *= 60;
    }
    return degrees;
}

// The first usable value wins when a tag is repeated. An empty optional does not claim the key, so
// a later duplicate can still fill it.
template <class T>
void putOnce(ValueMap& map, const char* key, const std::optional<T>& value) {
    if (value && map.find(key) == map.end()) map.emplace(key, Value(*value));
}

// Makes one pass over the tags and creates a dictionary at the first tag of its group, even if
// that tag is not one of those copied. A dictionary can therefore be present but empty, which
// tells "the group exists" apart from "no such group". Tags whose type does not suit their key are
// dropped by the helper that reads them.
ExifDictionaries dictionariesOf(const Exiv2::ExifData& data) {
    ExifDictionaries out;
    for (const Exiv2::Exifdatum& datum : data) {
        const std::string group = datum.groupName();
        if (group == "Image") {
            if (!out.tiff) out.tiff.emplace();
            ValueMap& tiff = *out.tiff;
            switch (datum.tag()) {
                case 0x010F: putOnce(tiff, keys::kTIFFMake, textOf(datum)); break;
                case 0x0110: putOnce(tiff, keys::kTIFFModel, textOf(datum)); break;
                case 0x0132: putOnce(tiff, keys::kTIFFDateTime, textOf(datum)); break;
                case 0x0112: putOnce(tiff, keys::kTIFFOrientation, integerAt(datum, 0)); break;
                default: break;
            }
        } else if (group == "Photo") {
            if (!out.exif) out.exif.emplace();
            ValueMap& exif = *out.exif;
            switch (datum.tag()) {
                case 0x829A: putOnce(exif, keys::kExifExposureTime, numberOf(datum)); break;
                case 0x829D: putOnce(exif, keys::kExifFNumber, numberOf(datum)); break;
                case 0x920A: putOnce(exif, keys::kExifFocalLength, numberOf(datum)); break;
                case 0xA434: putOnce(exif, keys::kExifLensModel, textOf(datum)); break;
                case 0x9003: putOnce(exif, keys::kExifDateTimeOriginal, textOf(datum)); break;
                case 0x9004: putOnce(exif, keys::kExifDateTimeDigitized, textOf(datum)); break;
                case 0x9011: putOnce(exif, keys::kExifOffsetTimeOriginal, textOf(datum)); break;
                case 0x9204: putOnce(exif, keys::kExifExposureBiasValue, numberOf(datum)); break;
                case 0xA405: putOnce(exif, keys::kExifFocalLenIn35mmFilm, integerAt(datum, 0)); break;
                case 0xA435: putOnce(exif, keys::kExifLensSerialNumber, textOf(datum)); break;
                case 0x8827: {
                    // The type is checked once for the whole tag, so the loop can convert each
                    // value directly. The tag may hold several values, which is why the result is
                    // an array even for one.
                    if (exif.count(keys::kExifISOSpeedRatings) || !isIntegerType(datum.typeId())) break;
                    ValueArray ratings;
                    for (long i = 0; i < datum.count(); ++i) ratings.emplace_back(static_cast<std::int64_t>(datum.toLong(i)));
                    exif.emplace(keys::kExifISOSpeedRatings, std::move(ratings));
                    break;
                }
                default: break;
            }
        } else if (group == "GPSInfo") {
            if (!out.gps) out.gps.emplace();
            ValueMap& gps = *out.gps;
            switch (datum.tag()) {
                case 0x0001: putOnce(gps, keys::kGPSLatitudeRef, textOf(datum)); break;
                case 0x0002: putOnce(gps, keys::kGPSLatitude, degreesOf(datum)); break;
                case 0x0003: putOnce(gps, keys::kGPSLongitudeRef, textOf(datum)); break;
                case 0x0004: putOnce(gps, keys::kGPSLongitude, degreesOf(datum)); break;
                case 0x0005: putOnce(gps, keys::kGPSAltitudeRef, integerAt(datum, 0)); break;
                case 0x0006: putOnce(gps, keys::kGPSAltitude, numberOf(datum)); break;
                default: break;
            }
        }
    }
    // The lens serial number is copied after the loop, when the EXIF dictionary is complete, so
    // the position of the tag in the file does not matter.
    if (out.exif) {
        if (const auto it = out.exif->find(keys::kExifLensSerialNumber); it != out.exif->end()) {
            out.exifAux.emplace();
            out.exifAux->emplace(keys::kExifAuxLensSerialNumber, it->second);
        }
    }
    return out;
}

// XMP's aux namespace names the lens and serial numbers where EXIF has no tag (older files,
// raw converters); it wins over the EXIF lens serial tag.
void addAuxFromXmp(ExifDictionaries& out, const Exiv2::XmpData& xmp) {
    static constexpr std::pair<const char*, const char*> kAux[] = {
        {"Xmp.aux.Lens", keys::kExifAuxLensModel},
        {"Xmp.aux.LensSerialNumber", keys::kExifAuxLensSerialNumber},
        {"Xmp.aux.SerialNumber", keys::kExifAuxSerialNumber},
    };
    for (const auto& [xmpKey, auxKey] : kAux) {
        const auto it = xmp.findKey(Exiv2::XmpKey(xmpKey));
        if (it == xmp.end()) continue;
        const std::string text = it->toString();
        // Empty or invalid text is skipped before the assignment below, so it cannot overwrite a
        // serial number that came from EXIF.
        if (text.empty() || !platform::isValidUTF8(text)) continue;
        // Files without the EXIF lens serial tag have no aux dictionary yet; it is created only
        // once there is a value to put in it.
        if (!out.exifAux) out.exifAux.emplace();
        (*out.exifAux)[auxKey] = text;
    }
}

// The pointer refers into data, so it must not be used after that container is changed or
// destroyed.
const Exiv2::Exifdatum* find(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? nullptr : &*it;
}

// Camera RAW files whose main image exiv2 locates itself: their first directory usually holds
// a preview, so the stand-in's TIFF reader would report the preview's size.
bool isCameraRaw(const std::string& mimeType, const Exiv2::ExifData& data) {
    static constexpr std::string_view kRawTypes[] = {
        "image/x-canon-cr2",    "image/x-canon-crw",  "image/x-canon-cr3",  "image/x-minolta-mrw",
        "image/x-olympus-orf",  "image/x-pentax-pef", "image/x-fuji-raf",   "image/x-panasonic-rw2",
        "image/x-nikon-nef",    "image/x-sony-arw",   "image/x-sony-sr2",   "image/x-sony-srf",
        "image/x-samsung-srw",
    };
    if (std::find(std::begin(kRawTypes), std::end(kRawTypes), mimeType) != std::end(kRawTypes)) return true;
    // DNG has no entry in the type list above, so it is recognised by its version tag, before the
    // plain TIFF test.
    if (find(data, "Exif.Image.DNGVersion")) return true;
    if (mimeType == "image/tiff") {
        // A TIFF whose first directory is a reduced-resolution copy of another image.
        const Exiv2::Exifdatum* kind = find(data, "Exif.Image.NewSubfileType");
        if (kind) {
            const auto value = integerAt(*kind, 0);
            // Bit 0 marks a reduced-resolution image: 1 and 5 make the file count as camera RAW, 0
            // and 2 do not. A value that is not an integer counts as not reduced.
            return value && (*value & 1) != 0;
        }
    }
    return false;
}

// Caps the value instead of letting the narrowing turn a huge size into a negative one, which
// would fail the callers' "greater than zero" tests.
int clampedInt(std::uint64_t v) {
    return v > std::uint64_t(INT_MAX) ? INT_MAX : int(v);
}

// exiv2 sizes Panasonic RAW files by their whole sensor; the image lies within the four
// borders (tags 4 to 7 of the RAW directory: top, left, bottom, right).
void useSensorBorders(const Exiv2::ExifData& data, int& width, int& height) {
    // Slot n holds tag n + 4, so the order is top, left, bottom, right. A slot stays empty if its
    // tag is missing or not an integer.
    std::optional<std::int64_t> border[4];
    for (const Exiv2::Exifdatum& datum : data) {
        if (datum.groupName() == "PanasonicRaw" && datum.tag() >= 4 && datum.tag() <= 7) {
            border[datum.tag() - 4] = integerAt(datum, 0);
        }
    }
    // All four borders are needed; otherwise width and height keep the values the caller passed
    // in.
    if (!border[0] || !border[1] || !border[2] || !border[3]) return;
    // Borders of top 4, left 8, bottom 3468 and right 4616 give 4616 - 8 = 4608 wide and 3468 - 4
    // = 3464 high.
    const std::int64_t w = *border[3] - *border[1];
    const std::int64_t h = *border[2] - *border[0];
    // The differences are checked while still 64 bits wide, so borders in the wrong order or an
    // oversized result are rejected before the narrowing to int.
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX) return;
    width = int(w);
    height = int(h);
}

}  // namespace

std::optional<ExivFile> readWithExiv2(const std::filesystem::path& path) {
    prepareExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.string());
        if (!image.get()) return std::nullopt;
        // The accessors below return what this call has loaded, so it has to come before all of
        // them.
        image->readMetadata();
        ExivFile file;
        const Exiv2::ExifData& exif = image->exifData();
        file.mimeType = image->mimeType();
        // Needs the MIME type from the line above: the type alone settles most RAW formats, and
        // the tags decide for DNG and plain TIFF.
        file.cameraRaw = isCameraRaw(file.mimeType, exif);
        file.pixelWidth = clampedInt(image->pixelWidth());
        file.pixelHeight = clampedInt(image->pixelHeight());
        if (file.mimeType == "image/x-panasonic-rw2") {
            useSensorBorders(exif, file.pixelWidth, file.pixelHeight);
        } else if (file.mimeType == "image/x-fuji-raf") {
            // exiv2 reports the embedded preview's size.
            if (const auto raw = rafRawSize(path)) {
                file.pixelWidth = raw->width;
                file.pixelHeight = raw->height;
            }
        }
        if (const Exiv2::Exifdatum* o = find(exif, "Exif.Image.Orientation")) {
            // Zero stands for "no orientation": it is the result for a tag that is not an integer.
            file.orientation = int(integerAt(*o, 0).value_or(0));
        }
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            if (icc && icc->pData_ && icc->size_ > 0) {
                // The profile is copied because its buffer belongs to image, which is destroyed
                // when this function returns.
                file.iccProfile.assign(reinterpret_cast<const char*>(icc->pData_), std::size_t(icc->size_));
            }
        }
        file.dictionaries = dictionariesOf(exif);
        // Must follow dictionariesOf: the assignment there would discard the aux entries, and XMP
        // is meant to replace the EXIF lens serial number.
        addAuxFromXmp(file.dictionaries, image->xmpData());
        // The raw packet is tested besides the parsed XMP, so a packet that yielded no properties
        // still counts as metadata.
        file.hasMetadata = !exif.empty() || !image->iptcData().empty() || !image->xmpData().empty() ||
                           !image->xmpPacket().empty();
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ExifDictionaries> decodeExifBlock(const std::uint8_t* data, std::size_t size) {
    if (!data) return std::nullopt;
    // The prefix is optional. It has to be stripped because offsets inside the block count from
    // the TIFF header that follows it.
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    // Eight bytes is the length of a TIFF header, and the upper limit keeps the cast to 32 bits
    // below from cutting the size. Both tests apply to what is left after the prefix.
    if (size < 8 || size > 0xFFFFFFFFu) return std::nullopt;
    prepareExiv2();
    try {
        Exiv2::ExifData exif;
        // Without a recognised byte order nothing can be decoded, so this is a failure; a readable
        // block without known tags instead gives empty dictionaries.
        if (Exiv2::ExifParser::decode(exif, data, static_cast<std::uint32_t>(size)) == Exiv2::invalidByteOrder) {
            return std::nullopt;
        }
        return dictionariesOf(exif);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// Tags that describe how a TIFF stores its pixels: the new file has its own.
bool isStructuralTiffTag(const std::string& key) {
    static const char* const structural[] = {
        "NewSubfileType", "SubfileType", "ImageWidth", "ImageLength", "BitsPerSample", "Compression",
        "PhotometricInterpretation", "FillOrder", "StripOffsets", "SamplesPerPixel", "RowsPerStrip",
        "StripByteCounts", "PlanarConfiguration", "Predictor", "TileWidth", "TileLength", "TileOffsets",
        "TileByteCounts", "SubIFDs", "ExtraSamples", "SampleFormat", "InterColorProfile", "XMLPacket",
        "JPEGTables", "YCbCrSubSampling", "YCbCrPositioning", "YCbCrCoefficients", "ColorMap", "T4Options",
        "T6Options", "JPEGProc", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "IPTCNAA",
        "ImageResources"};
    const std::string prefix = "Exif.Image.";
    // Only keys that start with this prefix can match, and the rest must equal a listed name in
    // full. "Exif.Image.ImageWidth" is structural, while "Exif.Photo.PixelXDimension" is not.
    if (key.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string tag = key.substr(prefix.size());
    for (const char* name : structural)
        if (tag == name) return true;
    return false;
}

// Sets a recorded integer tag to a new value, keeping the tag's type where the value fits.
void setRecordedInteger(Exiv2::ExifData& exif, const char* key, std::uint32_t value) {
    // A tag that is absent stays absent: the rewrite corrects what the file records and adds no
    // new claims.
    auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end()) return;
    // A short tag set to 4000 stays short. With 70000 the plain assignment is used instead, which
    // stores an unsigned long, since the value does not fit in 16 bits.
    if (found->typeId() == Exiv2::unsignedShort && value <= 0xFFFF)
        found->setValue(std::to_string(value));
    else
        *found = value;
}

// The XMP counterpart of setRecordedInteger: it updates a property that exists and never creates
// one. No type choice is needed, because the value is written as text.
void setRecordedXmp(Exiv2::XmpData& xmp, const char* key, std::uint32_t value) {
    auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end()) found->setValue(std::to_string(value));
}

}  // namespace

// Works in two modes. With metadataFrom, the metadata of that file replaces what bytes carries;
// without it, the metadata already in bytes is kept. Either way the recorded orientation, sizes
// and thumbnail are then brought in line with width and height. On failure the result is nullopt
// and message holds the reason.
std::optional<std::string> rewriteMetadataForTurn(
    std::string bytes, const std::optional<std::filesystem::path>& metadataFrom, int width, int height,
    const std::function<std::optional<std::string>(std::string_view)>& turnThumbnail, std::string& message) {
    prepareExiv2();
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get()) {
            message = "unknown image format";
            return std::nullopt;
        }
        image->readMetadata();
        if (metadataFrom) {
            Exiv2::Image::AutoPtr source = Exiv2::ImageFactory::open(metadataFrom->string());
            if (!source.get()) {
                message = "cannot read the original's metadata";
                return std::nullopt;
            }
            source->readMetadata();
            Exiv2::ExifData copied;
            for (const Exiv2::Exifdatum& datum : source->exifData()) {
                const std::string key = datum.key();
                // rfind with position 0 is a prefix test, so it drops "SubImage1", "SubImage2" and
                // so on: these groups describe further images of the source file that the new file
                // does not contain.
                if (isStructuralTiffTag(key) || datum.groupName().rfind("SubImage", 0) == 0) continue;
                copied.add(datum);
            }
            // This replaces the whole EXIF set, so the corrections further down must come after it
            // or they would be lost.
            image->setExifData(copied);
            image->setIptcData(source->iptcData());
            image->setXmpData(source->xmpData());
            // An empty source comment does not erase one that the new image already has.
            if (!source->comment().empty()) image->setComment(source->comment());
        }

        Exiv2::ExifData& exif = image->exifData();
        // Orientation 1 means "show the pixels as stored"; an older value left here would make
        // viewers turn the image again.
        setRecordedInteger(exif, "Exif.Image.Orientation", 1);
        setRecordedInteger(exif, "Exif.Photo.PixelXDimension", std::uint32_t(width));
        setRecordedInteger(exif, "Exif.Photo.PixelYDimension", std::uint32_t(height));
        // In a JPEG these two tags merely describe the image, so they can be edited. In a TIFF
        // they define the pixel layout and must be left alone, and with metadataFrom the copy loop
        // has already dropped them.
        if (!metadataFrom && image->mimeType() == "image/jpeg") {
            setRecordedInteger(exif, "Exif.Image.ImageWidth", std::uint32_t(width));
            setRecordedInteger(exif, "Exif.Image.ImageLength", std::uint32_t(height));
        }
        {
            Exiv2::ExifThumbC thumbnail(exif);
            if (thumbnail.mimeType() == std::string("image/jpeg")) {
                // The copy owns its bytes, so the view passed to turnThumbnail stays valid while
                // the EXIF data is being changed.
                const Exiv2::DataBuf old = thumbnail.copy();
                if (old.pData_ && old.size_ > 0) {
                    const auto turned = turnThumbnail(
                        std::string_view(reinterpret_cast<const char*>(old.pData_), std::size_t(old.size_)));
                    // An empty result is not an error: the old thumbnail stays and the rewrite
                    // goes on.
                    if (turned)
                        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(turned->data()),
                                                                long(turned->size()));
                }
            }
        }
        Exiv2::XmpData& xmp = image->xmpData();
        // XMP can repeat the orientation and sizes held in EXIF, so both are updated; otherwise
        // readers that prefer XMP would see the old values.
        setRecordedXmp(xmp, "Xmp.tiff.Orientation", 1);
        setRecordedXmp(xmp, "Xmp.exif.PixelXDimension", std::uint32_t(width));
        setRecordedXmp(xmp, "Xmp.exif.PixelYDimension", std::uint32_t(height));
        setRecordedXmp(xmp, "Xmp.tiff.ImageWidth", std::uint32_t(width));
        setRecordedXmp(xmp, "Xmp.tiff.ImageLength", std::uint32_t(height));

        // The image was opened from memory, so this changes a memory buffer and no file on disk.
        // The seek is needed because the read below has to start at the first byte.
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const long size = io.size();
        std::string result(static_cast<std::size_t>(size), '\0');
        // A short read counts as failure, since the rest of result would be zero bytes.
        if (io.read(reinterpret_cast<Exiv2::byte*>(result.data()), size) != size) {
            message = "cannot read back the rewritten file";
            return std::nullopt;
        }
        return result;
    } catch (const std::exception& error) {
        message = error.what();
        return std::nullopt;
    } catch (...) {
        // Reached by exceptions that do not derive from std::exception and so have no text to pass
        // on.
        message = "exiv2 failed";
        return std::nullopt;
    }
}

// Collects the crop tags of each directory first and picks one afterwards, because a directory's
// type and crop are separate tags that may come in any order.
std::optional<DngDefaultCrop> readDngDefaultCrop(const std::filesystem::path& path) {
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(path.string());
        if (image.get() == nullptr) return std::nullopt;
        image->readMetadata();
        // Per directory: its subfile type and crop. The main raw image is the one of type 0.
        struct Directory {
            long subfileType = 0;
            // Both pointers refer to tags owned by image, so they are valid only while it lives
            // and its EXIF data is unchanged.
            const Exiv2::Exifdatum* origin = nullptr;
            const Exiv2::Exifdatum* size = nullptr;
        };
        std::map<std::string, Directory> directories;
        for (const auto& datum : image->exifData()) {
            const std::string tag = datum.tagName();
            if (tag == "NewSubfileType") directories[datum.groupName()].subfileType = datum.toLong();
            else if (tag == "DefaultCropOrigin") directories[datum.groupName()].origin = &datum;
            else if (tag == "DefaultCropSize") directories[datum.groupName()].size = &datum;
        }
        for (const auto& [group, dir] : directories) {
            // A directory without a NewSubfileType tag keeps the default 0 and so counts as a main
            // image. A size needs two values, width and height.
            if (dir.subfileType != 0 || !dir.size || dir.size->count() < 2) continue;
            DngDefaultCrop crop;
            crop.width = dir.size->toFloat(0);
            crop.height = dir.size->toFloat(1);
            // The origin is optional; without it the crop keeps the x and y that DngDefaultCrop
            // starts with.
            if (dir.origin && dir.origin->count() >= 2) {
                crop.x = dir.origin->toFloat(0);
                crop.y = dir.origin->toFloat(1);
            }
            // An unusable crop does not end the search: the loop goes on to the next directory, in
            // order of group name. The first one that passes is returned.
            if (crop.width >= 1 && crop.height >= 1 && crop.x >= 0 && crop.y >= 0) return crop;
        }
    } catch (...) {
        // Unreadable metadata: no crop.
    }
    // Failed reads and files without a usable crop end here alike, so the caller cannot tell the
    // two apart.
    return std::nullopt;
}

}  // namespace vt::platform::detail
