// SPDX-License-Identifier: GPL-3.0-or-later
// A photo that has a sidecar writes to the file it was read from, whatever another tool named
// it; a new file is made only where it has none.
#include "ExternalTools.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "RatingServiceFixture.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

struct OwnSidecarFixture : test::RatingServiceFixture {
    fs::path photo(const std::string& name) {
        const fs::path copy = dir / name;
        fs::copy_file(test::fixturesDir() / "exempi-2.6.3" / "BlueSquare.jpg", copy);
        return copy;
    }
    // A sidecar as exiftool writes it, last changed at `time`.
    fs::path exifToolSidecar(const std::string& name, std::vector<std::string> assignments, std::int64_t time) {
        const fs::path sidecar = dir / name;
        std::vector<std::string> arguments = {"exiftool", "-o", sidecar.string()};
        arguments.insert(arguments.end(), assignments.begin(), assignments.end());
        EXPECT_EQ(test::runTool(arguments, dir.path()).exitStatus, 0) << name;
        test::setModificationTime(sidecar, time);
        return sidecar;
    }
    std::optional<std::int64_t> ratingExifToolReads(const fs::path& sidecar) {
        const nlohmann::json report = test::exifToolReport(sidecar, dir.path());
        if (!report.contains("XMP-xmp:Rating")) return std::nullopt;
        return report["XMP-xmp:Rating"].get<std::int64_t>();
    }
    static std::optional<std::int64_t> shownRating(const fs::path& image) {
        XMPSidecarManager::clearCaches();
        const std::optional<XMPMetadata> xmp = XMPSidecarManager().metadata(image);
        return xmp && xmp->basic ? xmp->basic->rating : std::nullopt;
    }
};

TEST_F(OwnSidecarFixture, ASidecarUnderThePhotosFullNameIsTheOneWritten) {
    const fs::path image = photo("A.jpg");
    const fs::path own = exifToolSidecar("A.jpg.xmp", {"-XMP-xmp:Rating=3", "-XMP-xmp:Label=Green"}, 1'000'000);
    XMPSidecarManager manager;
    const std::optional<XMPMetadata> shown = manager.metadata(image);
    ASSERT_TRUE(shown && shown->basic);
    EXPECT_EQ(shown->basic->rating, 3);
    EXPECT_EQ(shown->basic->label, "Green");

    ASSERT_TRUE(service.setRating(4, image));
    EXPECT_FALSE(fs::exists(dir / "A.xmp"));
    EXPECT_EQ(ratingExifToolReads(own), 4);
    EXPECT_EQ(test::exifToolReport(own, dir.path()).value("XMP-xmp:Label", ""), "Green");
    EXPECT_EQ(shownRating(image), 4);
    // A reset and a rename take the same file along.
    EXPECT_EQ(XMPSidecarManager::sidecarFilesBeside(image), std::vector<fs::path>{own});
}

// Both B.xmp and B.jpg.xmp beside a lone B.jpg: which one the photo reads does not depend on
// which was written last (another tool adding one must not change what is shown): the one
// written for this photo, else the stem's. A write goes to both, so they stay in step, and a
// reset takes both; only a stem sidecar written for another photo of the stem is left alone.
TEST_F(OwnSidecarFixture, OfTwoSidecarsThePhotoReadsOneWhateverTheirAgeAndWritesBoth) {
    struct Case {
        const char* title;
        std::vector<std::string> stemMark;
        std::vector<std::string> fullNameMark;
        std::int64_t stemTime;
        bool readsStem;
        bool stemIsThePhotos;
    };
    const Case cases[] = {
        {"unmarked, full name newer", {}, {}, 1'000'000, true, true},
        {"unmarked, stem newer", {}, {}, 3'000'000, true, true},
        {"stem written for this photo", {"-XMP-dc:Format=image/jpeg"}, {}, 1'000'000, true, true},
        {"full name written for this photo", {}, {"-XMP-dc:Format=image/jpeg"}, 3'000'000, false, true},
        {"stem written for the TIFF", {"-XMP-dc:Format=image/tiff"}, {}, 3'000'000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* name : {"B.jpg", "B.xmp", "B.jpg.xmp"}) fs::remove(dir / name);
        XMPSidecarManager::clearCaches();
        const fs::path image = photo("B.jpg");
        std::vector<std::string> stemTags = c.stemMark;
        stemTags.push_back("-XMP-xmp:Rating=2");
        std::vector<std::string> ownTags = c.fullNameMark;
        ownTags.push_back("-XMP-xmp:Rating=3");
        const fs::path stem = exifToolSidecar("B.xmp", stemTags, c.stemTime);
        const fs::path own = exifToolSidecar("B.jpg.xmp", ownTags, 2'000'000);
        const fs::path read = c.readsStem ? stem : own, other = c.readsStem ? own : stem;
        const std::string untouched = test::readFile(other);

        EXPECT_EQ(XMPSidecarManager().sidecarURL(image), read);
        EXPECT_EQ(shownRating(image), c.readsStem ? 2 : 3);
        const std::vector<fs::path> ownFiles =
            c.stemIsThePhotos ? std::vector<fs::path>{read, other} : std::vector<fs::path>{own};
        EXPECT_EQ(XMPSidecarManager::sidecarFilesBeside(image), ownFiles);

        ASSERT_TRUE(service.setRating(4, image));
        EXPECT_EQ(ratingExifToolReads(read), 4);
        if (c.stemIsThePhotos) EXPECT_EQ(ratingExifToolReads(other), 4);
        else EXPECT_EQ(test::readFile(other), untouched);
        EXPECT_EQ(shownRating(image), 4);
    }
}

// A photo rated here, then given a sidecar under its full name by another tool (as one that
// keeps its own file beside the photo does): nothing on screen moves; the next change reaches
// both files, and taking the label off takes it off in both.
TEST_F(OwnSidecarFixture, ASidecarAnotherToolAddsBesideThePhotoChangesNothingShown) {
    const fs::path image = photo("C.jpg");
    ASSERT_TRUE(service.setRating(4, image));
    ASSERT_TRUE(service.setLabel("Red", image));
    const fs::path stem = dir / "C.xmp";
    test::setModificationTime(stem, 1'000'000);
    const fs::path other = exifToolSidecar("C.jpg.xmp", {"-XMP-xmp:Rating=1", "-XMP-xmp:Label=Blue"}, 2'000'000);

    const auto shown = [&] {
        XMPSidecarManager::clearCaches();
        return XMPSidecarManager().metadata(image).value_or(XMPMetadata{}).basic.value_or(BasicXMPMetadata{});
    };
    EXPECT_EQ(shown().rating, 4);
    EXPECT_EQ(shown().label, "Red");

    ASSERT_TRUE(service.setLabel(std::nullopt, image));
    ASSERT_TRUE(service.setRating(5, image));
    EXPECT_EQ(shown().rating, 5);
    EXPECT_EQ(shown().label, std::nullopt);
    for (const fs::path& file : {stem, other}) {
        SCOPED_TRACE(file.filename());
        const nlohmann::json report = test::exifToolReport(file, dir.path());
        EXPECT_EQ(report.value("XMP-xmp:Rating", -1), 5);
        EXPECT_FALSE(report.contains("XMP-xmp:Label"));
    }
}

// Photoshop's sidecar of this very picture (it says it is for a JPEG), given another rating,
// label and exposure by exiftool, appears under the full name of a photo rated, labelled and
// developed here: what the photo shows does not move, and its next rating and develop writes
// reach both files, which keep what the other tool wrote besides.
TEST_F(OwnSidecarFixture, AnotherToolsRealSidecarBesideThePhotoIsKeptInStepWithIt) {
    struct Shown {
        std::optional<std::int64_t> rating;
        std::optional<std::string> label;
        std::optional<double> exposure;
        bool operator==(const Shown&) const = default;
    };
    const auto shownBy = [](XMPSidecarManager& manager, const fs::path& image) {
        const XMPMetadata xmp = manager.metadata(image).value_or(XMPMetadata{});
        const BasicXMPMetadata basic = xmp.basic.value_or(BasicXMPMetadata{});
        return Shown{basic.rating, basic.label,
                     xmp.cameraRawSettings ? xmp.cameraRawSettings->exposure2012 : std::nullopt};
    };
    const auto fresh = [&](const fs::path& image) {
        XMPSidecarManager::clearCaches();
        XMPSidecarManager manager;
        return shownBy(manager, image);
    };
    const auto develop = [](const fs::path& image, double exposure) {
        XMPMetadata xmp = XMPSidecarManager().metadata(image).value_or(XMPMetadata{});
        CameraRawSettings crs = xmp.cameraRawSettings.value_or(CameraRawSettings{});
        crs.exposure2012 = exposure;
        xmp.cameraRawSettings = crs;
        return XMPWriter::writeSidecar(xmp, image);
    };

    const fs::path image = photo("BlueSquare.jpg");
    ASSERT_TRUE(service.setRating(4, image));
    ASSERT_TRUE(service.setLabel("Red", image));
    ASSERT_TRUE(develop(image, 0.7));
    const fs::path stem = dir / "BlueSquare.xmp";
    test::setModificationTime(stem, 1'000'000);
    XMPSidecarManager kept;
    const Shown rated{4, "Red", 0.7};
    ASSERT_EQ(shownBy(kept, image), rated);

    const fs::path other = dir / "BlueSquare.jpg.xmp";
    ASSERT_EQ(test::runTool({"exiftool", "-q", "-o", other.string(), "-XMP-xmp:Rating=1", "-XMP-xmp:Label=Blue",
                             "-XMP-crs:Exposure2012=-2",
                             (test::fixturesDir() / "exiv2-0.27.6" / "BlueSquare.xmp").string()},
                            dir.path())
                  .exitStatus,
              0);
    test::setModificationTime(other, 2'000'000);
    EXPECT_EQ(shownBy(kept, image), rated);
    EXPECT_EQ(fresh(image), rated);

    ASSERT_TRUE(service.setRating(5, image));
    ASSERT_TRUE(develop(image, 1.25));
    EXPECT_EQ(fresh(image), (Shown{5, "Red", 1.25}));
    for (const fs::path& file : {stem, other}) {
        SCOPED_TRACE(file.filename());
        const nlohmann::json report = test::exifToolReport(file, dir.path());
        EXPECT_EQ(report.value("XMP-xmp:Rating", -1), 5);
        EXPECT_EQ(report.value("XMP-xmp:Label", ""), "Red");
        EXPECT_EQ(report.value("XMP-crs:Exposure2012", 0.0), 1.25);
    }
    const nlohmann::json others = test::exifToolReport(other, dir.path());
    EXPECT_EQ(others.value("XMP-dc:Title", ""), "Blue Square Test File - .jpg");
    EXPECT_EQ(others.value("XMP-xmp:CreatorTool", ""), "Adobe Photoshop CS2 Macintosh");
    EXPECT_EQ(others.value("XMP-dc:Format", ""), "image/jpeg");
}

// A whole text for the sidecar the photo reads (a change synced from another computer, or one
// made while its disk was away) reaches its second sidecar as a merge: the values this program
// shows agree in both files, and what another tool wrote there besides stays.
TEST_F(OwnSidecarFixture, AWholeTextForThePhotosSidecarReachesItsSecondOne) {
    const fs::path image = photo("D.jpg");
    ASSERT_TRUE(service.setRating(2, image));
    const fs::path stem = dir / "D.xmp";
    const fs::path other = exifToolSidecar("D.jpg.xmp", {"-XMP-xmp:Rating=2", "-XMP-dc:Title=Kept"}, 2'000'000);
    fs::create_directory(dir / "elsewhere");
    const fs::path arrived = dir / "elsewhere" / "D.xmp";
    ASSERT_EQ(test::runTool({"exiftool", "-q", "-o", arrived.string(), "-XMP-xmp:Rating=5", "-XMP-xmp:Label=Purple",
                             "-XMP-crs:Exposure2012=1.5", stem.string()},
                            dir.path())
                  .exitStatus,
              0);
    const std::string text = test::readFile(arrived);
    fs::remove(arrived);

    ASSERT_TRUE(XMPWriter::writeSidecarText(text, stem, image));
    EXPECT_EQ(test::readFile(stem), text);
    EXPECT_EQ(shownRating(image), 5);
    const nlohmann::json report = test::exifToolReport(other, dir.path());
    EXPECT_EQ(report.value("XMP-xmp:Rating", -1), 5);
    EXPECT_EQ(report.value("XMP-xmp:Label", ""), "Purple");
    EXPECT_EQ(report.value("XMP-crs:Exposure2012", 0.0), 1.5);
    EXPECT_EQ(report.value("XMP-dc:Title", ""), "Kept");
}

}  // namespace
}  // namespace vt
