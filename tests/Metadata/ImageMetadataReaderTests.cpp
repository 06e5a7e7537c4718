// SPDX-License-Identifier: GPL-3.0-or-later
// Camera facts expected here are what exiftool 12.57 reports for the same files.
#include "Metadata/Exif/ImageMetadataReader.h"

#include "Metadata/Exif/CompactEXIFRecord.h"

#include "Metadata/ExifTestSupport.h"
#include "Metadata/XMPTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Tests that expect capture dates set this zone, because EXIF times are read as local time. It is
// one hour ahead of UTC in winter and two in summer, which is the difference between the clock
// times written and the UTC values expected.
constexpr const char* kCET = test::centralEuropeanTime;

Date utc(int year, int month, int day, int hour, int minute, int second) {
    return test::utcDate(year, month, day, hour, minute, second);
}

// The parsed text names no zone, so the result depends on the process's current one. 18:05:09
// becomes 16:05:09 UTC in July but 17:05:09 in January, and midnight on 29 February falls on the
// day before in UTC.
TEST(ImageMetadataReaderTests, ParsesEXIFDatesAsLocalWallClockTime) {
    test::ScopedTimeZone zone(kCET);
    EXPECT_EQ(ImageMetadataReader::parseEXIFDate("2023:07:14 18:05:09"), utc(2023, 7, 14, 16, 5, 9));
    EXPECT_EQ(ImageMetadataReader::parseEXIFDate("2023:01:14 18:05:09"), utc(2023, 1, 14, 17, 5, 9));
    EXPECT_EQ(ImageMetadataReader::parseEXIFDate("2024:02:29 00:00:00"), utc(2024, 2, 28, 23, 0, 0));
    // The text must have exactly the form of the accepted ones: colons in the date, one space, two
    // digits per part and nothing after the seconds. Its values must also exist: month 13, hour 24
    // and 29 February 2023 are refused, as are the zero and blank dates that stand for an unknown
    // time.
    for (const char* bad : {"", "2023:07:14", "2023-07-14 18:05:09", "2023:07:14T18:05:09", "2023:13:01 10:00:00",
                            "2023:02:29 10:00:00", "2023:07:14 24:00:00", "0000:00:00 00:00:00", "    :  :     :  :  ",
                            "2023:07:14 18:05:09Z", "2023:7:14 18:05:09"}) {
        EXPECT_EQ(ImageMetadataReader::parseEXIFDate(std::string(bad)), std::nullopt) << bad;
    }
    EXPECT_EQ(ImageMetadataReader::parseEXIFDate(std::nullopt), std::nullopt);
}

// Each block takes another way to the metadata, so a failure in one points at one source. Capture
// dates are compared in UTC: the first file's 13:04:24 in December is 14:04:24 on the clock of the
// zone set here.
TEST(ImageMetadataReaderTests, ReadsCameraFactsOfRealFiles) {
    test::ScopedTimeZone zone(kCET);
    const fs::path fixtures = test::fixturesDir();

    // JPEG: EXIF through exiv2, no profile.
    const fs::path jpeg = fixtures / "piexif-1.1.3/r_canon.jpg";
    auto canon = ImageMetadataReader::readImageProperties(jpeg);
    // An ASSERT, because the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(canon.has_value());
    EXPECT_EQ(canon->width, 80);
    EXPECT_EQ(canon->height, 80);
    EXPECT_EQ(canon->colorSpace, "RGB");
    // The picture has no embedded profile, yet a name is still reported.
    EXPECT_EQ(canon->colorProfile, "sRGB");
    EXPECT_EQ(canon->orientation, 1);
    EXPECT_EQ(canon->cameraMake, "Canon");
    EXPECT_EQ(canon->cameraModel, "Canon PowerShot G1 X Mark II");
    // A lens that is not known stays absent and does not become an empty text.
    EXPECT_EQ(canon->lens, std::nullopt);
    EXPECT_EQ(canon->iso, 100);
    // With value_or a missing aperture fails the comparison with 0 instead of reading an empty
    // optional. The comparison allows for the last bits lost in turning a fraction into a double.
    EXPECT_DOUBLE_EQ(canon->aperture.value_or(0), 5.6);
    EXPECT_EQ(canon->shutterSpeed, "1/50");
    EXPECT_DOUBLE_EQ(canon->focalLength.value_or(0), 12.5);
    EXPECT_EQ(canon->captureDate, utc(2013, 12, 17, 13, 4, 24));
    EXPECT_EQ(canon->fileType, "JPG");
    EXPECT_EQ(canon->fileSize, std::int64_t(fs::file_size(jpeg)));
    EXPECT_TRUE(canon->dateModified.has_value());

    // HEIC: EXIF from libheif's block, profile from the image.
    auto iphone = ImageMetadataReader::readImageProperties(fixtures / "exiv2-0.27.6/IMG_3578.heic");
    ASSERT_TRUE(iphone.has_value());
    EXPECT_EQ(iphone->width, 4032);
    EXPECT_EQ(iphone->height, 3024);
    EXPECT_EQ(iphone->colorProfile, "Display P3");
    EXPECT_EQ(iphone->lens, "iPhone XR back camera 4.25mm f/1.8");
    EXPECT_EQ(iphone->shutterSpeed, "1/60");
    EXPECT_EQ(iphone->iso, 320);
    EXPECT_EQ(iphone->captureDate, utc(2020, 4, 17, 8, 3, 40));
    EXPECT_EQ(iphone->fileType, "HEIC");

    // A CR3 that exiv2 cannot read: LibRaw's parse.
    auto m50 = ImageMetadataReader::readImageProperties(fixtures / "exiftool-12.57/CanonRaw.cr3");
    ASSERT_TRUE(m50.has_value());
    EXPECT_EQ(m50->width, 6000);
    EXPECT_EQ(m50->height, 4000);
    EXPECT_EQ(m50->orientation, 1);
    EXPECT_EQ(m50->colorSpace, "RGB");
    EXPECT_EQ(m50->colorProfile, "sRGB");
    EXPECT_EQ(m50->cameraMake, "Canon");
    EXPECT_EQ(m50->cameraModel, "Canon EOS M50");
    EXPECT_EQ(m50->lens, "EF-M15-45mm f/3.5-6.3 IS STM");
    EXPECT_EQ(m50->iso, 12800);
    EXPECT_DOUBLE_EQ(m50->aperture.value_or(0), 3.5);
    EXPECT_EQ(m50->shutterSpeed, "1/80");
    EXPECT_DOUBLE_EQ(m50->focalLength.value_or(0), 15);
    EXPECT_EQ(m50->captureDate, utc(2018, 2, 21, 11, 8, 56));
    EXPECT_EQ(m50->fileType, "CR3");

    // A NEF with an embedded profile; the raw image's size, not the first directory's preview.
    auto nef = ImageMetadataReader::readImageProperties(fixtures / "exiftool-12.57/Nikon.nef");
    ASSERT_TRUE(nef.has_value());
    EXPECT_EQ(nef->width, 3040);
    EXPECT_EQ(nef->height, 2014);
    EXPECT_EQ(nef->colorProfile, "Nikon Adobe RGB 4.0.0.3000");
    EXPECT_EQ(nef->captureDate, utc(2004, 6, 9, 14, 2, 35));
}

// The sources are tried in the order original, digitized, TIFF date, and a value that does not
// parse counts as if it were not there. In "digitized.jpg" the original is empty, so 1 January
// 2022 at midnight is taken, which is 23:00 UTC on 31 December. In "tiff.jpg" the original lacks
// its time of day, so the TIFF date is used.
TEST(ImageMetadataReaderTests, CaptureDateFallsBackAndMistypedValuesCountAsAbsent) {
    test::ScopedTimeZone zone(kCET);
    test::TempDir dir;
    const struct {
        const char* name;
        std::vector<test::ExifTag> tags;
        std::optional<Date> capture;
    } cases[] = {
        {"original.jpg",
         {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:05:09"}, {"Exif.Photo.DateTimeDigitized", "2022:01:01 00:00:00"},
          {"Exif.Image.DateTime", "2021:01:01 00:00:00"}},
         utc(2023, 7, 14, 16, 5, 9)},
        {"digitized.jpg",
         {{"Exif.Photo.DateTimeOriginal", "ascii:"}, {"Exif.Photo.DateTimeDigitized", "2022:01:01 00:00:00"},
          {"Exif.Image.DateTime", "2021:01:01 00:00:00"}},
         utc(2021, 12, 31, 23, 0, 0)},
        {"tiff.jpg",
         {{"Exif.Photo.DateTimeOriginal", "ascii:2023:07:14"}, {"Exif.Image.DateTime", "2021:06:01 12:00:00"}},
         utc(2021, 6, 1, 10, 0, 0)},
        {"none.jpg", {{"Exif.Image.Make", "Nobody"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in each failure below, since the assertions themselves do not tell which
        // file they concern.
        SCOPED_TRACE(c.name);
        test::writeJPEGWithExif(dir / c.name, c.tags);
        const auto record = ImageMetadataReader::readImageProperties(dir / c.name);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->captureDate, c.capture);
    }

    // Each tag is odd in its own way: an exposure of zero seconds, an f-number stored as text and
    // not as a fraction, and two ISO values where one is usual. Focal length and orientation are
    // well formed and must survive beside the others.
    test::writeJPEGWithExif(dir / "odd.jpg", {{"Exif.Photo.ExposureTime", "0/1"},
                                              {"Exif.Photo.FNumber", "ascii:5.6"},
                                              {"Exif.Photo.ISOSpeedRatings", "400 800"},
                                              {"Exif.Photo.FocalLength", "35/1"},
                                              {"Exif.Image.Orientation", "8"}});
    const auto odd = ImageMetadataReader::readImageProperties(dir / "odd.jpg");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->shutterSpeed, std::nullopt);  // not "1/inf"
    // The text "5.6" is not converted to a number, because a value of the wrong type counts as
    // absent.
    EXPECT_EQ(odd->aperture, std::nullopt);
    // Of several ISO values the first is taken.
    EXPECT_EQ(odd->iso, 400);
    EXPECT_EQ(odd->focalLength, 35.0);
    EXPECT_EQ(odd->orientation, 8);
    EXPECT_EQ(odd->orientationLabel(std::nullopt), "Portrait");
}

// A failed read must not be remembered, neither for a file with the wrong content nor for a
// missing one. The same path is then given a real picture, and the same reader has to see it.
TEST(ImageMetadataReaderTests, FilesThatAreNoImageGiveNothingAndAreReadAgain) {
    test::TempDir dir;
    ImageMetadataReader reader;
    const fs::path file = dir / "later.jpg";
    test::writeFile(file, "not yet an image");
    EXPECT_EQ(reader.readMetadata(file), std::nullopt);
    EXPECT_EQ(reader.readMetadata(dir / "missing.jpg"), std::nullopt);
    // An entry for a failure would show up here, before the later read could hide it by replacing
    // it.
    EXPECT_EQ(reader.cachedCount(), 0u);

    test::writePlainJPEG(file, 30, 20);
    const auto record = reader.readMetadata(file);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->width, 30);
    // The lookup that uses the cache alone returns a record equal to the one just read, which
    // shows that a successful read is stored.
    EXPECT_EQ(reader.cachedMetadata(file), record);
}

// The two copies hold the same bytes and differ in their extension, so the name alone decides.
// Without that condition a file of some other kind could be taken for a Kodak picture because it
// happens to have the same length.
TEST(ImageMetadataReaderTests, LibRawIsAskedOnlyAboutFilesWithARawName) {
    // A headerless Kodak file that LibRaw recognises by its size alone.
    test::TempDir dir;
    const fs::path source = test::fixturesDir() / "kimageformats-6.13.0/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw";
    fs::copy_file(source, dir / "kodak.raw");
    fs::copy_file(source, dir / "kodak.dat");
    const auto raw = ImageMetadataReader::readImageProperties(dir / "kodak.raw");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->cameraMake, "Kodak");
    EXPECT_EQ(raw->fileType, "RAW");
    EXPECT_EQ(ImageMetadataReader::readImageProperties(dir / "kodak.dat"), std::nullopt);
}

// A cached record holds as long as both the size and the modification time of the file match. The
// test changes one of them at a time, so that each has to be noticed without the help of the
// other.
TEST(ImageMetadataReaderTests, AChangedFileIsReadAgain) {
    test::TempDir dir;
    ImageMetadataReader reader;
    const fs::path file = dir / "photo.jpg";
    test::writeJPEGWithExif(file, {{"Exif.Photo.ISOSpeedRatings", "100"}});
    const auto firstTime = fs::last_write_time(file);
    ASSERT_EQ(reader.readMetadata(file)->iso, 100);

    // Same size, later modification time.
    test::writeJPEGWithExif(file, {{"Exif.Photo.ISOSpeedRatings", "200"}});
    // The time is set by hand because two writes in quick succession may get the same timestamp,
    // and the size is the same too.
    fs::last_write_time(file, firstTime + std::chrono::seconds(5));
    EXPECT_EQ(reader.cachedMetadata(file)->iso, 100);  // the cache-only lookup never checks the file
    EXPECT_EQ(reader.readMetadata(file)->iso, 200);

    // Other size, modification time put back.
    const auto secondTime = fs::last_write_time(file);
    // The additional tag makes the file longer. With the old time put back below, the size is the
    // one sign of the change.
    test::writeJPEGWithExif(file, {{"Exif.Photo.ISOSpeedRatings", "400"}, {"Exif.Image.Make", "Somebody"}});
    fs::last_write_time(file, secondTime);
    const auto third = reader.readMetadata(file);
    EXPECT_EQ(third->iso, 400);
    EXPECT_EQ(third->cameraMake, "Somebody");
    // Three reads of one path leave one entry: a new record replaces the stale one instead of
    // joining it.
    EXPECT_EQ(reader.cachedCount(), 1u);
}

// The limit is three. Reading a, b, c and then a again leaves b as the one unused for longest, so
// reading d pushes out b. Were entries dropped by age of insertion instead, a would go.
TEST(ImageMetadataReaderTests, CacheDropsTheLeastRecentlyUsedBeyondItsLimit) {
    test::TempDir dir;
    ImageMetadataReader reader(3);
    const fs::path a = dir / "a.jpg", b = dir / "b.jpg", c = dir / "c.jpg", d = dir / "d.jpg";
    for (const fs::path& p : {a, b, c, d}) test::writePlainJPEG(p);
    for (const fs::path& p : {a, b, c}) ASSERT_TRUE(reader.readMetadata(p).has_value());
    ASSERT_TRUE(reader.readMetadata(a).has_value());  // a is now more recent than b
    ASSERT_TRUE(reader.readMetadata(d).has_value());

    EXPECT_EQ(reader.cachedCount(), 3u);
    // Asks the cache alone, since readMetadata would load b from the disk again and hide that it
    // was dropped.
    EXPECT_EQ(reader.cachedMetadata(b), std::nullopt);
    for (const fs::path& p : {a, c, d}) EXPECT_TRUE(reader.cachedMetadata(p).has_value()) << p;
}

// Packs each record and unpacks it again, then compares the whole. Absent, empty and zero are
// three different states that must stay apart, which is why the records mix them.
TEST(ImageMetadataReaderTests, TheCacheGivesBackEveryFieldAsStored) {
    ImageEXIFMetadata bare;
    bare.fileType = "JPG";
    ImageEXIFMetadata full;
    full.width = 6000;
    // More than 32 bits can hold, so a narrower stored height would be noticed.
    full.height = 1LL << 40;
    full.colorSpace = "RGB";
    full.colorProfile = "";  // present but empty is not absent
    full.orientation = 6;
    full.dateCreated = utc(1970, 1, 1, 0, 0, 0);
    // The seven nanoseconds are lost if times are stored in a coarser unit.
    full.dateModified = utc(2024, 2, 29, 23, 59, 59) + std::chrono::nanoseconds(7);
    full.captureDate = utc(1969, 7, 20, 20, 17, 0);  // before the epoch
    full.fileType = "";
    full.fileSize = 123456789;
    full.cameraMake = std::string("Can\0on", 6);  // a stray NUL is kept
    full.cameraModel = std::string(300, 'M');     // longer than one length byte tells
    full.lens = "EF 24-70mm f/2.8L";
    // An ISO of zero is a present value and must not come back as absent; the focal length of 0.0
    // below tests the same for a double.
    full.iso = 0;
    full.aperture = 2.8;
    full.shutterSpeed = "1/250";
    full.focalLength = 0.0;
    // The absent fields lie among present ones. If packing and unpacking disagreed about which
    // fields are there, the values after a gap would land in the wrong place.
    ImageEXIFMetadata someAbsent = full;
    someAbsent.colorSpace.reset();
    someAbsent.dateModified.reset();
    someAbsent.lens.reset();
    someAbsent.iso.reset();
    someAbsent.focalLength.reset();
    for (const ImageEXIFMetadata& record : {bare, full, someAbsent}) EXPECT_EQ(CompactEXIFRecord(record).expand(), record);
}

// Eight threads ask one reader for the same file at the same moment. Whichever of them reads the
// disk, each must get the full record. Repeating the round gives different interleavings a chance.
TEST(ImageMetadataReaderTests, ConcurrentReadersOfOneFileAllGetTheRecord) {
    test::TempDir dir;
    const fs::path file = dir / "shared.jpg";
    test::writeJPEGWithExif(file, {{"Exif.Image.Model", "Shared"}}, 640, 480);
    for (int round = 0; round < 5; ++round) {
        // A new reader per round starts with an empty cache; a shared one would answer from memory
        // after the first round.
        ImageMetadataReader reader;
        constexpr int kThreads = 8;
        // Holds the threads back until the eighth has arrived, so that they reach the reader close
        // together instead of one after another as they are created.
        std::latch start(kThreads);
        std::vector<std::optional<ImageEXIFMetadata>> results(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes to its own slot of a vector that already has its full size,
                // so the results need no lock.
                results[std::size_t(i)] = reader.readMetadata(file);
            });
        }
        // The joins must come before the results are read, as they make the threads' writes
        // visible here.
        for (auto& t : threads) t.join();
        for (const auto& result : results) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->cameraModel, "Shared");
        }
        EXPECT_EQ(reader.cachedCount(), 1u);
    }
}

}  // namespace
}  // namespace vt
