// SPDX-License-Identifier: GPL-3.0-or-later
// Expected values are what exiftool 12.57 reports for the same files (ImageSize, Orientation,
// Make, Model, LensModel, ISO, FNumber, ExposureTime, FocalLength, DateTimeOriginal,
// ModifyDate, ProfileDescription).
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageDestination.h"

#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include <optional>

namespace vt {
namespace {

namespace fs = std::filesystem;
namespace keys = platform::imageproperty;
using platform::ExifReader;

// Checks image metadata reading against a table of known values, then against files and EXIF
// blocks made on the spot. Each row of the table names a sample file and the facts expected of it;
// the main test reads the file and looks the facts up in nested maps, using nullptr and zero to
// mean absent. Later tests cover files without metadata, unreadable files and damaged data. The
// last one builds a TIFF-structured block byte by byte, so that values such as a negative exposure
// bias and GPS positions can be chosen freely.
struct ExpectedFacts {
    const char* file;  // below the fixtures folder
    int width;
    int height;
    int orientation;
    const char* profile;  // nullptr: the file names none
    const char* make;     // nullptr: no TIFF make
    const char* model;
    const char* lens;     // nullptr: no EXIF lens model
    int iso;              // 0: no EXIF directory
    double fNumber;
    double exposureTime;
    double focalLength;
    const char* dateTimeOriginal;
    const char* dateTime;
};

// Width and height are as stored, before orientation is applied: the row with 308 by 231 has
// orientation 6, a quarter turn, and its sides aren't swapped.
const ExpectedFacts kFacts[] = {
    {"piexif-1.1.3/r_canon.jpg", 80, 80, 1, nullptr, "Canon", "Canon PowerShot G1 X Mark II", nullptr, 100, 5.6, 0.02,
     12.5, "2013:12:17 14:04:24", "2013:12:17 14:04:24"},
    {"vips-8.14.1/rotation/6.jpg", 308, 231, 6, "sRGB IEC61966-2-1 black scaled", nullptr, nullptr, nullptr, 0, 0, 0, 0,
     nullptr, nullptr},
    {"exempi-2.6.3/BlueSquare.tif", 360, 216, 1, "sRGB IEC61966-2.1", nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr,
     "2005:09:07 15:09:20"},
    {"pillow-9.4.0/exif.png", 512, 512, 1, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr},
    {"exiv2-0.27.6/exiv2-bug1199.webp", 1200, 800, 1, "Adobe RGB (1998)", "NIKON CORPORATION", "NIKON D5300", nullptr,
     200, 10, 0.0025, 44, "2015:07:16 15:38:54", "2016:08:13 10:54:16"},
    {"exiv2-0.27.6/IMG_3578.heic", 4032, 3024, 1, "Display P3", "Apple", "iPhone XR",
     "iPhone XR back camera 4.25mm f/1.8", 320, 1.8, 1.0 / 60, 4.25, "2020:04:17 10:03:40", "2020:04:17 10:03:40"},
    {"exiftool-12.57/DNG.dng", 3516, 2328, 1, nullptr, "Canon", "Canon EOS 350D DIGITAL", nullptr, 400, 8, 1.0 / 15, 55,
     "2005:08:03 18:59:18", "2005:08:03 18:59:18"},
    {"exiv2-0.27.6/IMG_1361.dng", 4032, 3024, 6, nullptr, "Apple", "iPhone 12 Pro",
     "iPhone 12 Pro back triple camera 4.2mm f/1.6", 32, 1.6, 0.000179985601152, 4.2, "2020:12:29 14:24:45",
     "2020:12:29 14:24:45"},
    {"exiftool-12.57/CanonRaw.cr2", 3456, 2304, 1, nullptr, "Canon", "Canon EOS 350D DIGITAL", nullptr, 400, 8, 1.0 / 15,
     55, "2005:08:03 18:59:18", "2005:08:03 18:59:18"},
    {"exiftool-12.57/Nikon.nef", 3040, 2014, 1, "Nikon Adobe RGB 4.0.0.3000", "NIKON CORPORATION", "NIKON D70", nullptr,
     200, 3.5, 0.05, 18, "2004:06:09 16:02:35", "2005:08:25 13:09:05"},
    {"exiv2-0.27.6/Canon-R6-pruned.CR3", 3408, 2272, 1, nullptr, "Canon", "Canon EOS R6", "RF70-200mm F2.8 L IS USM",
     100, 25, 0.25, 200, "2021:05:12 12:21:21", "2021:05:12 12:21:21"},
    // Inside the sensor borders, not the whole sensor.
    {"exiftool-12.57/Panasonic.rw2", 3648, 2736, 1, nullptr, "Panasonic", "DMC-LX3", nullptr, 80, 4, 0.004, 5.1,
     "2008:08:06 15:21:56", "2008:08:06 15:21:56"},
    // The raw image's cropped size, not the embedded preview's.
    {"exiftool-12.57/FujiFilm.raf", 4256, 1424, 1, nullptr, "FUJIFILM", "FinePix S5Pro", nullptr, 100, 8, 0.004, 70,
     "2007:05:22 13:58:30", "2007:05:22 13:58:30"},
    {"exiftool-12.57/Minolta.mrw", 3264, 2448, 1, nullptr, "Konica Minolta Camera, Inc.", "DiMAGE A2", nullptr, 64, 2.8,
     0.2, 7.203125, "2004:11:18 23:14:58", "2004:11:18 23:14:58"},
};

// Lets a test tell an absent key from a present one, where at() would throw. The pointer leads
// into the map and is valid only as long as the map is.
const Value* member(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// An absent key and a value that isn't text both give nullopt, so comparing with nullopt checks
// only that there is no text under the key.
std::optional<std::string> textAt(const ValueMap& map, const char* key) {
    const Value* v = member(map, key);
    return v && v->asString() ? std::optional<std::string>(*v->asString()) : std::nullopt;
}

TEST(ExifReaderTests, ReportsWhatExiftoolReportsForEachFormat) {
    for (const ExpectedFacts& expected : kFacts) {
        SCOPED_TRACE(expected.file);
        const auto read = ExifReader::imageProperties(test::fixturesDir() / expected.file);
        ASSERT_TRUE(read.ok()) << read.error().message;
        // The references and pointers taken below all lead into this map, which read owns for the
        // rest of the loop body.
        const ValueMap& p = read.value();
        EXPECT_EQ(p.at(keys::kPixelWidth), Value(expected.width));
        EXPECT_EQ(p.at(keys::kPixelHeight), Value(expected.height));
        EXPECT_EQ(p.at(keys::kOrientation), Value(expected.orientation));
        EXPECT_EQ(textAt(p, keys::kColorModel), std::optional<std::string>("RGB"));
        EXPECT_EQ(textAt(p, keys::kProfileName),
                  expected.profile ? std::optional<std::string>(expected.profile) : std::nullopt);

        const Value* tiffValue = member(p, keys::kTIFFDictionary);
        // Required for every row, even those without a make, because the orientation is repeated
        // in this dictionary.
        ASSERT_NE(tiffValue, nullptr);
        const ValueMap& tiff = *tiffValue->asMap();
        EXPECT_EQ(tiff.at(keys::kTIFFOrientation), Value(expected.orientation));
        EXPECT_EQ(textAt(tiff, keys::kTIFFMake), expected.make ? std::optional<std::string>(expected.make) : std::nullopt);
        EXPECT_EQ(textAt(tiff, keys::kTIFFModel), expected.model ? std::optional<std::string>(expected.model) : std::nullopt);
        EXPECT_EQ(textAt(tiff, keys::kTIFFDateTime),
                  expected.dateTime ? std::optional<std::string>(expected.dateTime) : std::nullopt);

        const Value* exifValue = member(p, keys::kExifDictionary);
        // Such a file may still have an EXIF dictionary, but it must not hold an ISO value. The
        // remaining checks are skipped because the row's zeros stand for no data, not for expected
        // numbers.
        if (expected.iso == 0) {
            if (exifValue) {
                EXPECT_EQ(member(*exifValue->asMap(), keys::kExifISOSpeedRatings), nullptr);
            }
            continue;
        }
        ASSERT_NE(exifValue, nullptr);
        const ValueMap& exif = *exifValue->asMap();
        // ISO is reported as an array, here with a single element.
        EXPECT_EQ(exif.at(keys::kExifISOSpeedRatings), Value(ValueArray{Value(expected.iso)}));
        EXPECT_NEAR(*exif.at(keys::kExifFNumber).asDouble(), expected.fNumber, 1e-9);
        // Exposure times can be as short as 0.00018 s, hence a tighter tolerance than for the
        // other numbers.
        EXPECT_NEAR(*exif.at(keys::kExifExposureTime).asDouble(), expected.exposureTime, 1e-12);
        EXPECT_NEAR(*exif.at(keys::kExifFocalLength).asDouble(), expected.focalLength, 1e-9);
        EXPECT_EQ(textAt(exif, keys::kExifLensModel), expected.lens ? std::optional<std::string>(expected.lens) : std::nullopt);
        EXPECT_EQ(textAt(exif, keys::kExifDateTimeOriginal), std::optional<std::string>(expected.dateTimeOriginal));
        // The table has no column of its own for this date; in every row that gets here it equals
        // the original date.
        EXPECT_EQ(textAt(exif, keys::kExifDateTimeDigitized), std::optional<std::string>(expected.dateTimeOriginal));
    }
}

TEST(ExifReaderTests, FilesWithoutOrientationOrMetadataReportNone) {
    test::TempDir dir;
    const fs::path png = dir / "plain.png";
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(24, 16), png, platform::ImageFormat::png).ok());

    const auto read = ExifReader::imageProperties(png);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->at(keys::kPixelWidth), Value(24));
    // The key has to be absent altogether, rather than filled with a default orientation of 1.
    EXPECT_EQ(read->count(keys::kOrientation), 0u);
    EXPECT_EQ(read->count(keys::kExifDictionary), 0u);
    EXPECT_EQ(read->count(keys::kTIFFDictionary), 0u);
    EXPECT_FALSE(ExifReader::hasEmbeddedMetadata(png));
}

TEST(ExifReaderTests, TellsWhetherAFileCarriesAnyMetadata) {
    // r_canon.jpg has no XMP packet according to the XMP reader's tests, yet it counts here, so
    // the answer isn't about XMP alone.
    for (const char* file : {"exempi-2.6.3/BlueSquare.jpg", "exempi-2.6.3/BlueSquare.png", "exempi-2.6.3/BlueSquare.tif",
                             "exempi-2.6.3/BlueSquare.webp", "piexif-1.1.3/r_canon.jpg", "exiv2-0.27.6/IMG_3578.heic"}) {
        EXPECT_TRUE(ExifReader::hasEmbeddedMetadata(test::fixturesDir() / file)) << file;
    }
}

TEST(ExifReaderTests, UnreadableFilesFailWithTheirReason) {
    test::TempDir dir;
    const auto missing = ExifReader::imageProperties(dir / "missing.jpg");
    ASSERT_FALSE(missing.ok());
    // A missing file keeps the system's own error code, while existing content that isn't an image
    // gives EILSEQ, whatever its extension says.
    EXPECT_EQ(missing.error().code, ENOENT);

    test::writeFile(dir / "notes.jpg", "not an image at all, only some text that pretends to be one");
    const auto text = ExifReader::imageProperties(dir / "notes.jpg");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().code, EILSEQ);

    // A damaged EXIF block decodes to nothing rather than throwing.
    const char bytes[] = "II*\0\x08\0\0\0\xff\xff\0\0\0\0\0\0";
    // Taking off 1 drops the literal's final NUL but keeps those inside, leaving 16 bytes. The
    // directory at offset 8 claims 65535 entries, yet only six bytes follow, less than a single
    // 12-byte entry.
    const std::string garbage(bytes, sizeof bytes - 1);
    EXPECT_TRUE(ExifReader::exifDictionaries(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()).empty());
    EXPECT_FALSE(ExifReader::hasEmbeddedMetadata(dir / "missing.jpg"));
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A little-endian TIFF-structured EXIF block built by hand: IFD0 pointing at an EXIF and a
// GPS directory, each tag with its own data area.
class ExifBlockBuilder {
public:
    // The count is in units of the type, not in bytes: three rationals have a count of 3 and 24
    // bytes of data. Nothing checks that the two agree, so the caller has to keep them in step.
    struct Tag {
        std::uint16_t id;
        std::uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
        std::uint32_t count;
        std::string data;    // the value's bytes
    };
    // The NUL belongs to the value and to its count, so "Canon" is written with a count of 6.
    static std::string ascii(const std::string& s) { return s + '\0'; }
    // Each pair becomes a numerator and a denominator of four bytes each. The cast turns -2 into
    // FFFFFFFE, its two's complement form, so the same helper serves signed and unsigned
    // rationals.
    static std::string rationals(std::initializer_list<std::pair<std::int64_t, std::uint32_t>> values) {
        std::string out;
        for (const auto& [n, d] : values) out += u32(static_cast<std::uint32_t>(n)) + u32(d);
        return out;
    }
    static std::string u16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
    // The low half goes first, so 0x12345678 comes out as 78 56 34 12.
    static std::string u32(std::uint32_t v) { return u16(std::uint16_t(v & 0xFFFF)) + u16(std::uint16_t(v >> 16)); }

    // IFD0 at 8, then the EXIF directory, then the GPS directory.
    static std::string block(std::vector<Tag> ifd0, const std::vector<Tag>& exif, const std::vector<Tag>& gps) {
        // Must agree byte for byte with what directory() writes: a 2-byte count, 12 bytes per
        // entry, a 4-byte next offset, and each value over four bytes rounded up to an even size.
        // Otherwise the offsets of the later directories would be wrong.
        const auto size = [](const std::vector<Tag>& tags) {
            std::size_t n = 2 + tags.size() * 12 + 4;
            for (const auto& t : tags) n += t.data.size() > 4 ? t.data.size() + (t.data.size() & 1) : 0;
            return n;
        };
        // The two pointer entries go in before measuring, though their targets aren't known yet.
        // Their values are four bytes and stored inline, so filling them in later leaves the size
        // unchanged.
        ifd0.push_back({0x8769, 4, 1, {}});
        ifd0.push_back({0x8825, 4, 1, {}});
        const std::size_t ifd0Size = size(ifd0);
        const std::uint32_t exifAt = std::uint32_t(8 + ifd0Size);
        const std::uint32_t gpsAt = std::uint32_t(exifAt + size(exif));
        // The pointers can be found by position because they were pushed last and directory()
        // sorts its own copy, not this vector.
        ifd0[ifd0.size() - 2].data = u32(exifAt);
        ifd0[ifd0.size() - 1].data = u32(gpsAt);
        return std::string("II*\0", 4) + u32(8) + directory(ifd0, 8) + directory(exif, exifAt) + directory(gps, gpsAt);
    }

private:
    // Here at is the directory's offset from the start of the block. It is needed because offsets
    // to values count from there and not from the directory.
    static std::string directory(std::vector<Tag> tags, std::uint32_t at) {
        // TIFF wants entries in ascending tag order, so callers may list them in any order.
        std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
        std::string head = u16(std::uint16_t(tags.size()));
        std::string data;
        const std::uint32_t dataAt = at + 2 + std::uint32_t(tags.size()) * 12 + 4;
        for (const auto& t : tags) {
            head += u16(t.id) + u16(t.type) + u32(t.count);
            // Short values sit at the start of the four-byte field and are filled up with zeros,
            // which suits little-endian numbers and text alike.
            if (t.data.size() <= 4) {
                head += t.data + std::string(4 - t.data.size(), '\0');
            } else {
                // Taken before the value is appended, so it points at the value's first byte.
                head += u32(dataAt + std::uint32_t(data.size()));
                data += t.data;
                // Keeps the next value on an even offset, matching the rounding in block().
                if (data.size() & 1) data += '\0';
            }
        }
        return head + u32(0) + data;
    }
};

TEST(ExifReaderTests, GPSPositionLensSerialCompensationAndEquivalentFocalLength) {
    using B = ExifBlockBuilder;
    // With its two pointers the first directory takes 2 + 36 + 4 + 6 = 48 bytes, so the EXIF
    // directory starts at 56. That one takes 42 + 8 + 12 = 62, which puts the GPS directory at
    // 118.
    const std::string block = B::block(
        {{0x010F, 2, 6, B::ascii("Canon")}},
        {{0x9204, 10, 1, B::rationals({{-2, 3}})},
         {0xA405, 3, 1, B::u16(26)},
         {0xA435, 2, 11, B::ascii("0230001122")}},
        {{0x0001, 2, 2, B::ascii("N")},
         {0x0002, 5, 3, B::rationals({{45, 1}, {27, 1}, {5115, 100}})},
         {0x0003, 2, 2, B::ascii("W")},
         {0x0004, 5, 3, B::rationals({{9, 1}, {11, 1}, {2243, 100}})}});
    const ValueMap props =
        ExifReader::exifDictionaries(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());

    ASSERT_TRUE(props.count(keys::kGPSDictionary));
    const Value& gps = props.at(keys::kGPSDictionary);
    EXPECT_NEAR(*gps[keys::kGPSLatitude].asDouble(), 45.464208, 1e-6);  // 45° 27' 51.15"
    // 9 + 11/60 + 22.43/3600 is 9.189564. The number stays positive although the position is west;
    // the direction is given only by the reference checked below.
    EXPECT_NEAR(*gps[keys::kGPSLongitude].asDouble(), 9.189564, 1e-6);
    EXPECT_EQ(gps[keys::kGPSLatitudeRef], Value("N"));
    EXPECT_EQ(gps[keys::kGPSLongitudeRef], Value("W"));

    const Value& exif = props.at(keys::kExifDictionary);
    // Stored as -2/3. Read as unsigned, the numerator would be 4294967294 and the result far above
    // a billion.
    EXPECT_NEAR(*exif[keys::kExifExposureBiasValue].asDouble(), -0.6667, 1e-4);
    EXPECT_EQ(exif[keys::kExifFocalLenIn35mmFilm], Value(26));
    // The lens serial number is an EXIF tag in the block but is reported in the auxiliary
    // dictionary.
    EXPECT_EQ(props.at(keys::kExifAuxDictionary)[keys::kExifAuxLensSerialNumber], Value("0230001122"));
}

}  // namespace
}  // namespace vt
