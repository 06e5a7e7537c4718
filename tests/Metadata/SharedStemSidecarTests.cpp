// SPDX-License-Identifier: GPL-3.0-or-later
// Photos that share a stem each keep a sidecar of their own: a rating, label or develop
// write for one never reaches another, also after the caches are dropped.
#include "ExternalTools.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/StemSidecarOwner.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "RatingServiceFixture.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

struct SharedStemFixture : test::RatingServiceFixture {
    // The real pictures: each carries an XMP packet of its own, as a camera or editor leaves it.
    fs::path blueSquare(const std::string& extension) {
        const fs::path copy = dir / ("BlueSquare." + extension);
        fs::copy_file(test::fixturesDir() / "exempi-2.6.3" / copy.filename(), copy);
        return copy;
    }
    struct Reading {
        std::optional<std::int64_t> rating;
        std::optional<std::string> label;
        std::optional<double> exposure;
        bool operator==(const Reading&) const = default;
        friend void PrintTo(const Reading& r, std::ostream* os) {
            *os << "{rating " << (r.rating ? std::to_string(*r.rating) : "none") << ", label "
                << r.label.value_or("none") << ", exposure " << (r.exposure ? std::to_string(*r.exposure) : "none") << "}";
        }
    };
    static Reading reading(XMPSidecarManager& manager, const fs::path& image) {
        const std::optional<XMPMetadata> xmp = manager.metadata(image);
        if (!xmp) return {};
        Reading r;
        if (xmp->basic) r = {xmp->basic->rating, xmp->basic->label, std::nullopt};
        if (xmp->cameraRawSettings) r.exposure = xmp->cameraRawSettings->exposure2012;
        return r;
    }
    // As after a restart: no memo, no listing, no parsed sidecar kept.
    static Reading freshReading(const fs::path& image) {
        XMPSidecarManager::clearCaches();
        XMPSidecarManager manager;
        return reading(manager, image);
    }
    void developExposure(const fs::path& image, double exposure) {
        XMPMetadata xmp = XMPSidecarManager().metadata(image).value_or(XMPMetadata{});
        CameraRawSettings crs;
        crs.exposure2012 = exposure;
        xmp.cameraRawSettings = crs;
        ASSERT_TRUE(XMPWriter::writeSidecar(xmp, image));
    }
};

TEST_F(SharedStemFixture, EachPhotoOfAStemWritesAndReadsItsOwnSidecar) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path tif = blueSquare("tif");
    test::writeFile(dir / "IMG_1.CR2", "raw");
    test::writeFile(dir / "IMG_1.JPG", "jpeg");
    test::writeFile(dir / "Lone.png", "png");
    const fs::path raw = dir / "IMG_1.CR2", rawJPEG = dir / "IMG_1.JPG", lone = dir / "Lone.png";

    ASSERT_TRUE(service.setRating(5, jpg));
    ASSERT_TRUE(service.setLabel("Red", jpg));
    ASSERT_TRUE(service.setRating(1, tif));
    developExposure(tif, 0.8);
    ASSERT_TRUE(service.setRating(2, raw));
    ASSERT_TRUE(service.setRating(3, rawJPEG));
    developExposure(rawJPEG, -1);
    ASSERT_TRUE(service.setRating(4, lone));

    const std::vector<std::pair<fs::path, Reading>> expected = {
        {jpg, {5, "Red", std::nullopt}},  {tif, {1, std::nullopt, 0.8}},  {raw, {2, std::nullopt, std::nullopt}},
        {rawJPEG, {3, std::nullopt, -1}}, {lone, {4, std::nullopt, std::nullopt}},
    };
    XMPSidecarManager manager;
    for (const auto& [image, want] : expected) {
        EXPECT_EQ(reading(manager, image), want) << image.filename();
        EXPECT_EQ(freshReading(image), want) << image.filename();
    }
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(jpg), dir / "BlueSquare.jpg.xmp");
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(tif), dir / "BlueSquare.tif.xmp");
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(raw), dir / "IMG_1.xmp");
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(rawJPEG), dir / "IMG_1.JPG.xmp");
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(lone), dir / "Lone.xmp");
    EXPECT_FALSE(fs::exists(dir / "BlueSquare.xmp"));
    // What a reset deletes, and a rename moves, is the photo's own sidecar only.
    EXPECT_EQ(XMPSidecarManager::sidecarFilesBeside(tif), std::vector<fs::path>{dir / "BlueSquare.tif.xmp"});
}

TEST_F(SharedStemFixture, AStemSidecarAnotherToolWroteStaysWithThePhotoItNames) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path tif = blueSquare("tif");
    // Written for the JPEG (dc:format image/jpeg), with the title and keywords of its own.
    const fs::path stemSidecar = dir / "BlueSquare.xmp";
    fs::copy_file(test::fixturesDir() / "exiv2-0.27.6" / "BlueSquare.xmp", stemSidecar);
    const std::string original = test::readFile(stemSidecar);

    XMPSidecarManager manager;
    EXPECT_EQ(manager.sidecarURL(jpg), stemSidecar);
    EXPECT_EQ(manager.sidecarURL(tif), std::nullopt);

    ASSERT_TRUE(service.setRating(1, tif));
    EXPECT_EQ(test::readFile(stemSidecar), original);
    EXPECT_TRUE(fs::exists(dir / "BlueSquare.tif.xmp"));
    ASSERT_TRUE(service.setRating(5, jpg));
    EXPECT_EQ(freshReading(tif).rating, 1);
    EXPECT_EQ(freshReading(jpg).rating, 5);
    // The JPEG's rating went into the file written for it, with everything else kept.
    const std::string merged = test::readFile(stemSidecar);
    EXPECT_NE(merged.find("xmp:Rating=\"5\""), std::string::npos);
    EXPECT_NE(merged.find("Blaues Quadrat Test Datei"), std::string::npos);
}

// What exiftool reads from a sidecar: its rating and its dc:format.
std::pair<std::optional<std::int64_t>, std::optional<std::string>> exifToolSees(const fs::path& sidecar,
                                                                               const fs::path& scratch) {
    const nlohmann::json report = test::exifToolReport(sidecar, scratch);
    std::pair<std::optional<std::int64_t>, std::optional<std::string>> seen;
    if (report.contains("XMP-xmp:Rating")) seen.first = report["XMP-xmp:Rating"].get<std::int64_t>();
    if (report.contains("XMP-dc:Format")) seen.second = report["XMP-dc:Format"].get<std::string>();
    return seen;
}

// A JPEG rated alone marks its stem's sidecar as its own, in a way other tools read too. A
// TIFF exported beside it, or its camera's RAW file copied beside it, shows none of it and
// keeps a sidecar of its own (a RAW file too: the mark, not the kind of file, says whose the
// stem's sidecar is), and the JPEG keeps its values while the other photo comes and goes.
TEST_F(SharedStemFixture, APhotoRatedAloneKeepsItsStemSidecarWhileAnotherPhotoOfItsStemComesAndGoes) {
    const std::pair<std::string, fs::path> arrivals[] = {
        {"BlueSquare.tif", test::fixturesDir() / "exempi-2.6.3" / "BlueSquare.tif"},
        {"BlueSquare.dng", test::fixturesDir() / "exiftool-12.57" / "DNG.dng"},
    };
    for (const auto& [arrivingName, source] : arrivals) {
        SCOPED_TRACE(arrivingName);
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        XMPSidecarManager::clearCaches();
        const fs::path jpg = blueSquare("jpg");
        ASSERT_TRUE(service.setRating(3, jpg));
        ASSERT_TRUE(service.setLabel("Green", jpg));
        developExposure(jpg, 0.7);
        const fs::path stemSidecar = dir / "BlueSquare.xmp";
        EXPECT_EQ(exifToolSees(stemSidecar, dir.path()), std::make_pair(std::optional<std::int64_t>(3),
                                                                        std::optional<std::string>("image/jpeg")));

        XMPSidecarManager manager;
        const Reading rated{3, "Green", 0.7};
        EXPECT_EQ(reading(manager, jpg), rated);
        const fs::path other = dir / arrivingName;
        fs::copy_file(source, other);
        EXPECT_EQ(reading(manager, jpg), rated);
        EXPECT_EQ(reading(manager, other), Reading{});
        EXPECT_EQ(freshReading(jpg), rated);
        EXPECT_EQ(freshReading(other), Reading{});

        ASSERT_TRUE(service.setRating(1, other));
        developExposure(other, -1);
        ASSERT_TRUE(service.setRating(4, jpg));
        EXPECT_EQ(freshReading(jpg), (Reading{4, "Green", 0.7}));
        EXPECT_EQ(freshReading(other), (Reading{1, std::nullopt, -1}));
        EXPECT_FALSE(fs::exists(dir / "BlueSquare.jpg.xmp"));
        EXPECT_EQ(exifToolSees(stemSidecar, dir.path()).first, 4);

        fs::remove(other);
        EXPECT_EQ(reading(manager, jpg), (Reading{4, "Green", 0.7}));
        EXPECT_EQ(freshReading(jpg), (Reading{4, "Green", 0.7}));
        ASSERT_TRUE(service.setRating(5, jpg));
        EXPECT_EQ(freshReading(jpg).rating, 5);
        EXPECT_EQ(exifToolSees(stemSidecar, dir.path()).first, 5);
    }
}

// A lone JPEG reads the stem sidecar another tool wrote for its RAW, since deleted; a TIFF of
// its stem exported later does not take it away.
TEST_F(SharedStemFixture, ALoneJPEGKeepsTheSidecarOfItsDeletedRAWWhenATIFFArrives) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path stemSidecar = dir / "BlueSquare.xmp";
    ASSERT_EQ(test::runTool({"exiftool", "-o", stemSidecar.string(), "-XMP-crs:RawFileName=BlueSquare.CR2",
                             "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Red"},
                            dir.path())
                  .exitStatus,
              0);
    const Reading forTheRAW{4, "Red", std::nullopt};
    XMPSidecarManager manager;
    EXPECT_EQ(reading(manager, jpg), forTheRAW);
    const fs::path tif = blueSquare("tif");
    EXPECT_EQ(reading(manager, jpg), forTheRAW);
    EXPECT_EQ(freshReading(jpg), forTheRAW);
}

// A stem sidecar that says nothing about whose it is, as every one was before photos of one
// stem had their own (here one exiftool wrote): each photo shows it until it is written for,
// and then the photo's own starts from it.
TEST_F(SharedStemFixture, AnUnmarkedStemSidecarShowsOnEveryPhotoOfItsStemUntilOneIsWrittenFor) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path tif = blueSquare("tif");
    const fs::path stemSidecar = dir / "BlueSquare.xmp";
    ASSERT_EQ(test::runTool({"exiftool", "-o", stemSidecar.string(), "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Green",
                             "-XMP-dc:Title=Shared title"},
                            dir.path())
                  .exitStatus,
              0);
    test::setModificationTime(stemSidecar, 1'000'000);  // written long before
    const std::string original = test::readFile(stemSidecar);

    XMPSidecarManager manager;
    EXPECT_EQ(reading(manager, jpg), (Reading{3, "Green", std::nullopt}));
    EXPECT_EQ(reading(manager, tif), (Reading{3, "Green", std::nullopt}));
    EXPECT_EQ(manager.allSidecarURLs(tif), std::vector<fs::path>{stemSidecar});
    // A reset of one photo deletes nothing the other shows.
    EXPECT_TRUE(XMPSidecarManager::sidecarFilesBeside(tif).empty());

    ASSERT_TRUE(service.setRating(5, jpg));
    EXPECT_EQ(test::readFile(stemSidecar), original);
    EXPECT_EQ(freshReading(jpg), (Reading{5, "Green", std::nullopt}));
    EXPECT_EQ(freshReading(tif), (Reading{3, "Green", std::nullopt}));
    const nlohmann::json own = test::exifToolReport(dir / "BlueSquare.jpg.xmp", dir.path());
    EXPECT_EQ(own.value("XMP-xmp:Rating", -1), 5);
    EXPECT_EQ(own.value("XMP-dc:Title", ""), "Shared title");

    // Alone again, the JPEG still shows what was written for it meanwhile; both files are its
    // own now, and its writes keep them in step.
    fs::remove(tif);
    EXPECT_EQ(reading(manager, jpg).rating, 5);
    ASSERT_TRUE(service.setRating(2, jpg));
    EXPECT_EQ(freshReading(jpg), (Reading{2, "Green", std::nullopt}));
    EXPECT_EQ(exifToolSees(dir / "BlueSquare.jpg.xmp", dir.path()).first, 2);
    EXPECT_EQ(exifToolSees(stemSidecar, dir.path()).first, 2);
    EXPECT_EQ(test::exifToolReport(stemSidecar, dir.path()).value("XMP-dc:Title", ""), "Shared title");
}

// Taking the label off one photo that shows an unmarked stem sidecar takes it off that photo
// alone: the other photo of the stem, and the stem's file, keep it.
TEST_F(SharedStemFixture, TheLabelComesOffAPhotoThatShowsAnUnmarkedStemSidecar) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path tif = blueSquare("tif");
    const fs::path stemSidecar = dir / "BlueSquare.xmp";
    ASSERT_EQ(test::runTool({"exiftool", "-o", stemSidecar.string(), "-XMP-xmp:Rating=3", "-XMP-xmp:Label=Green"},
                            dir.path())
                  .exitStatus,
              0);
    const std::string original = test::readFile(stemSidecar);
    ASSERT_EQ(service.label(tif), "Green");
    ASSERT_TRUE(service.setLabel(std::nullopt, tif));
    EXPECT_EQ(freshReading(tif), (Reading{3, std::nullopt, std::nullopt}));
    EXPECT_EQ(freshReading(jpg), (Reading{3, "Green", std::nullopt}));
    EXPECT_EQ(test::readFile(stemSidecar), original);
    const nlohmann::json own = test::exifToolReport(dir / "BlueSquare.tif.xmp", dir.path());
    EXPECT_EQ(own.value("XMP-xmp:Rating", -1), 3);
    EXPECT_FALSE(own.contains("XMP-xmp:Label"));
    EXPECT_EQ(own.value("XMP-dc:Format", ""), "image/tiff");
}

TEST(StemSidecarOwnership, TheMarkDecidesAmongPhotosOfOneStem) {
    using sidecar_detail::StemSidecarOwnership;
    const auto marked = [](std::string attributes) {
        return [attributes](std::string_view) -> std::optional<sidecar_detail::SidecarMark> {
            return sidecar_detail::sidecarMark(test::describedPacket(attributes));
        };
    };
    const auto none = [](std::string_view) -> std::optional<sidecar_detail::SidecarMark> { return std::nullopt; };
    struct Case {
        const char* title;
        std::vector<std::string> photos;
        sidecar_detail::StemSidecarMark text;
        std::optional<std::string> owner;
        bool open;
    };
    const Case cases[] = {
        {"the RAW file, unmarked", {"IMG.CR2", "IMG.jpg"}, marked("xmp:Rating=\"3\""), "IMG.CR2", false},
        {"the RAW file it names", {"IMG.CR2", "IMG.jpg"}, marked("dc:format=\"image/x-canon-cr2\""), "IMG.CR2", false},
        {"the JPEG it names, RAW or not", {"IMG.CR2", "IMG.jpg"}, marked("dc:format=\"image/jpeg\""), "IMG.jpg", false},
        {"a RAW file that is not there", {"IMG.CR2", "IMG.jpg"}, marked("crs:RawFileName=\"IMG.NEF\""), "IMG.CR2",
         false},
        {"its media type", {"IMG.jpg", "IMG.tif"}, marked("dc:format=\"image/tiff\""), "IMG.tif", false},
        {"its file name before the media type", {"IMG.jpeg", "IMG.jpg"},
         marked("crs:RawFileName=\"IMG.jpg\" dc:format=\"image/jpeg\""), "IMG.jpg", false},
        {"its file name in another letter case", {"IMG_1.jpg", "IMG_1.tif"}, marked("crs:RawFileName=\"IMG_1.JPG\""),
         "IMG_1.jpg", false},
        {"its media type in another letter case", {"IMG.jpg", "IMG.tif"}, marked("dc:format=\"image/TIFF\""), "IMG.tif",
         false},
        {"no mark: open", {"IMG.jpg", "IMG.tif"}, marked("xmp:Rating=\"3\""), std::nullopt, true},
        {"one media type for two: open", {"IMG.jpeg", "IMG.jpg"}, marked("dc:format=\"image/jpeg\""), std::nullopt, true},
        {"a photo that is not there: open", {"IMG.jpg", "IMG.tif"}, marked("dc:format=\"image/png\""), std::nullopt,
         true},
        {"a deleted RAW file: open", {"IMG.jpg", "IMG.tif"}, marked("crs:RawFileName=\"IMG.CR2\""), std::nullopt, true},
        {"no stem sidecar", {"IMG.jpg", "IMG.tif"}, none, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const StemSidecarOwnership ownership = sidecar_detail::stemSidecarOwnership(c.photos, c.text);
        EXPECT_EQ(ownership.owner, c.owner) << c.title;
        EXPECT_EQ(ownership.open, c.open) << c.title;
    }
}

}  // namespace
}  // namespace vt
