// SPDX-License-Identifier: GPL-3.0-or-later
// Photos that share a stem each keep a sidecar of their own: a rating, label or develop
// write for one never reaches another, also after the caches are dropped.
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

struct SharedStemFixture : ::testing::Test {
    test::SidecarTestScope sidecars;
    test::OperationsLogScope log;
    test::UndoHookScope undo;
    test::ManualClockScope clock;
    test::TempDir dir;
    XMPRatingService service;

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

TEST_F(SharedStemFixture, AStemSidecarThatNamesNoPhotoIsReadForNoneAndKept) {
    const fs::path jpg = blueSquare("jpg");
    const fs::path tif = blueSquare("tif");
    // As a shared sidecar was written before the photos had their own: it may hold either's.
    const fs::path stemSidecar = dir / "BlueSquare.xmp";
    test::writeFile(stemSidecar, test::sidecarWithRating(3));

    XMPSidecarManager manager;
    EXPECT_EQ(reading(manager, jpg).rating, std::nullopt);
    EXPECT_EQ(reading(manager, tif).rating, std::nullopt);
    ASSERT_TRUE(service.setRating(4, jpg));
    EXPECT_EQ(test::readFile(stemSidecar), test::sidecarWithRating(3));
    EXPECT_EQ(freshReading(jpg).rating, 4);
    EXPECT_EQ(freshReading(tif).rating, std::nullopt);
}

}  // namespace
}  // namespace vt
