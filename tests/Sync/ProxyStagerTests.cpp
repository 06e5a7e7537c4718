// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/ProxyStager.h"

#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/ImageTestSupport.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::makeTestPicture;

// Renderers that say which of them ran.
struct FakeRenderers {
    // Holds renderer names in the order they ran, so comparing the whole vector checks order and
    // count together. It keeps growing across stagings until a test clears it.
    std::vector<std::string> calls;
    bool hdrWorks = true;
    bool sdrWorks = true;
    bool pdfWorks = true;
    bool quickLookWorks = true;

    ProxyRenderers make() {
        ProxyRenderers r;
        // The callbacks capture this, so the returned set must not outlive the FakeRenderers it
        // came from. They read the flags when they run, which lets a test switch a renderer off
        // between two stagings.
        r.rawProxy = [this](const fs::path&, const fs::path& destination, std::int64_t edge,
                            bool hdr) -> std::optional<std::int64_t> {
            calls.push_back(hdr ? "raw-hdr" : "raw-sdr");
            EXPECT_EQ(edge, 4096);
            // A failed develop returns before anything is written, so it leaves no file behind. A
            // successful one writes plain text rather than an image and answers 3000, so the long
            // edge the tests expect can only come from this return value.
            if (!(hdr ? hdrWorks : sdrWorks)) return std::nullopt;
            test::writeFile(destination, "proxy");
            return 3000;
        };
        r.pdfFirstPage = [this](const fs::path&, int) {
            calls.push_back("pdf");
            // The picture is 40 by 30, so its long edge is 40. An empty Picture stands for a
            // document that could not be drawn.
            return pdfWorks ? makeTestPicture(40, 30) : platform::Picture{};
        };
        r.quickLook = [this](const fs::path&, int) {
            calls.push_back("quicklook");
            return quickLookWorks ? makeTestPicture(20, 50) : platform::Picture{};
        };
        return r;
    }
};

// Counts matching lines, not matches: a line holding the text twice still counts once.
std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                  [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class ProxyStagerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // GoogleTest builds a new fixture for each test, so every test starts with all renderers
    // working and no recorded calls.
    FakeRenderers fakes;
    fs::path folder() { return dir / "staging"; }
    // The staging folder sits inside the temporary directory, while the tests put their sources
    // beside it. What appears in the folder therefore comes from staging, which the is_empty check
    // in the last test depends on.
    void SetUp() override { fs::create_directories(folder()); }
    ProxyStager::Attempt stage(const fs::path& photo) { return ProxyStager::stageProxy(photo, folder(), fakes.make()); }
};

TEST_F(ProxyStagerTest, RoutesByLowerCasedExtension) {
    struct Case {
        const char* name;
        std::vector<std::string> calls;
        int longEdge;
    };
    // The expected edges follow from the fakes: 3000 is what the RAW renderer returns, 50 is the
    // longer side of the 20 by 50 thumbnail and 40 that of the 40 by 30 PDF page. The upper-case
    // NEF and PDF names take the same routes as lower-case ones would.
    for (const Case& c : {Case{"a.NEF", {"raw-hdr"}, 3000}, Case{"b.dng", {"raw-hdr"}, 3000},
                          Case{"c.svg", {"quicklook"}, 50}, Case{"d.PDF", {"pdf"}, 40}}) {
        SCOPED_TRACE(c.name);
        // The fakes are shared by all cases, so without this the second case would still see the
        // first one's call.
        fakes.calls.clear();
        test::writeFile(dir / c.name, "x");
        const auto attempt = stage(dir / c.name);
        EXPECT_EQ(fakes.calls, c.calls);
        ASSERT_TRUE(attempt.output);
        EXPECT_EQ(attempt.output->longEdge, c.longEdge);
        EXPECT_EQ(attempt.output->url, folder() / "proxy.heic");
        EXPECT_TRUE(fs::exists(folder() / "proxy.heic"));
    }
}

TEST_F(ProxyStagerTest, AFailedHDRDevelopIsRetriedOnceInSDR) {
    fakes.hdrWorks = false;
    test::writeFile(dir / "x.cr3", "raw");
    ProxyStager::Attempt attempt;
    // The attempt is declared outside the lambda because bufferedLogLines hands back the log
    // lines, not the staging result.
    const auto lines = test::bufferedLogLines([&] { attempt = stage(dir / "x.cr3"); });
    ASSERT_TRUE(attempt.output);
    EXPECT_FALSE(attempt.output->isHDR);
    EXPECT_EQ(countContaining(lines, "☁️ Render: HDR proxy of x.cr3 did not succeed — trying SDR"), 1u);

    fakes.sdrWorks = false;
    // The first staging already recorded raw-hdr and raw-sdr. Clearing them lets the comparison
    // below show that a complete failure makes exactly two calls, with no further retry.
    fakes.calls.clear();
    attempt = stage(dir / "x.cr3");
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"raw-hdr", "raw-sdr"}));
    EXPECT_FALSE(attempt.output);
    EXPECT_EQ(attempt.reason, "RAW develop failed");
}

TEST_F(ProxyStagerTest, VectorDocumentsFallBackToTheThumbnailerAndReportWhenNothingDraws) {
    fakes.pdfWorks = false;
    test::writeFile(dir / "d.pdf", "pdf");
    auto attempt = stage(dir / "d.pdf");
    // The PDF renderer is tried first and the thumbnailer only after it returns an empty picture.
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"pdf", "quicklook"}));
    ASSERT_TRUE(attempt.output);
    EXPECT_FALSE(attempt.output->isHDR);

    // Both drawing fakes are now off, so whichever of them the EPS file reaches, no picture
    // results and the attempt carries a reason instead of an output.
    fakes.quickLookWorks = false;
    test::writeFile(dir / "e.eps", "eps");
    attempt = stage(dir / "e.eps");
    EXPECT_FALSE(attempt.output);
    EXPECT_EQ(attempt.reason, "vector document cannot be rasterised");
}

TEST_F(ProxyStagerTest, SmallHEICIsCopiedLargeOneReencodedTo4096) {
    const fs::path small = dir / "small.heic";
    // A long edge of 4000 is within the 4096 limit, so the file is taken over as it is. The byte
    // comparison below tells a copy from a re-encode, which could have the same dimensions.
    ASSERT_TRUE(platform::ImageDestination::write(makeTestPicture(4000, 3000), small, platform::ImageFormat::heic));
    auto attempt = stage(small);
    ASSERT_TRUE(attempt.output);
    EXPECT_EQ(attempt.output->longEdge, 4000);
    EXPECT_FALSE(attempt.output->isHDR);
    EXPECT_EQ(test::readFile(folder() / "proxy.heic"), test::readFile(small));

    const fs::path large = dir / "large.HEIC";
    // At 6000 pixels the long edge exceeds 4096, so this one must be scaled down. The upper-case
    // extension also has to be recognised as HEIC.
    ASSERT_TRUE(platform::ImageDestination::write(makeTestPicture(6000, 4000), large, platform::ImageFormat::heic));
    attempt = stage(large);
    ASSERT_TRUE(attempt.output);
    EXPECT_EQ(attempt.output->longEdge, 4096);
    EXPECT_FALSE(attempt.output->isHDR);
    // The proxy is opened again so that the reported 4096 is checked against the pixels actually
    // written.
    auto written = platform::ImageSource::open(folder() / "proxy.heic");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->properties().format, platform::ImageFormat::heic);
    EXPECT_EQ(std::max(written->properties().pixelWidth, written->properties().pixelHeight), 4096);
}

TEST_F(ProxyStagerTest, ACopiedTenBitHEICCountsAsHDR) {
    const fs::path deep = dir / "deep.heic";
    platform::EncodeOptions options;
    options.bitsPerComponent = 10;
    // At 64 by 48 the picture is far below the size limit and takes the copy path. No renderer
    // reports HDR here, so the flag has to follow from the ten bits per component of the source.
    ASSERT_TRUE(platform::ImageDestination::write(makeTestPicture(64, 48, platform::PixelFormat::rgb16()), deep,
                                                  platform::ImageFormat::heic, options));
    const auto attempt = stage(deep);
    ASSERT_TRUE(attempt.output);
    EXPECT_TRUE(attempt.output->isHDR);
}

TEST_F(ProxyStagerTest, OtherImagesAreReencodedAndUnreadableOnesReported) {
    const fs::path jpeg = dir / "p.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(makeTestPicture(300, 200), jpeg, platform::ImageFormat::jpeg));
    auto attempt = stage(jpeg);
    ASSERT_TRUE(attempt.output);
    // A source smaller than the limit keeps its size: 300 stays 300 and is not enlarged to 4096.
    EXPECT_EQ(attempt.output->longEdge, 300);
    EXPECT_TRUE(platform::ImageSource::open(folder() / "proxy.heic"));

    test::writeFile(dir / "junk.jpg", "no pixels here");
    attempt = stage(dir / "junk.jpg");
    EXPECT_FALSE(attempt.output);
    EXPECT_EQ(attempt.reason, "the image libraries cannot read the source");
    // The JPEG staged above left a proxy.heic in this folder. Finding it empty means that a failed
    // attempt also leaves no proxy from an earlier one, which could otherwise be taken for the new
    // photo's.
    EXPECT_TRUE(fs::is_empty(folder()));
}

}  // namespace
}  // namespace vt
