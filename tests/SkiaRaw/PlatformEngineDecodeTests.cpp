// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "SkiaRaw/Decode/PlatformCameraLine.h"
#include "SkiaRaw/Decode/PlatformRawDecode.h"
#include "SkiaRaw/Decode/RawDecodePipeline.h"
#include "support/TestEnvironment.h"

#include "FakeRawDecodeBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

namespace key = platform::imageproperty;

// Make and model are written even when they are empty, so a blank text and not an absent key is
// what the camera line meets in the cases below.
ValueMap properties(const std::string& make, const std::string& model, ValueMap exif) {
    ValueMap tiff;
    tiff[key::kTIFFMake] = make;
    tiff[key::kTIFFModel] = model;
    ValueMap out;
    out[key::kTIFFDictionary] = std::move(tiff);
    out[key::kExifDictionary] = std::move(exif);
    return out;
}

TEST(PlatformCameraLineTest, CameraTextAndExposureFacts) {
    // An exposure below a second is written as a fraction, 0.004 as 1/250, and the first entry of
    // the ISO list is the one shown.
    ValueMap fast;
    fast[key::kExifFNumber] = 5.6;
    fast[key::kExifExposureTime] = 0.004;
    fast[key::kExifISOSpeedRatings] = ValueArray{400, 800};
    // Two whole seconds are written as a decimal. There is no f-number and the ISO is 0, so both
    // facts are left out together with their separators.
    ValueMap slow;
    slow[key::kExifExposureTime] = 2.0;
    slow[key::kExifISOSpeedRatings] = ValueArray{0};
    struct Case {
        ValueMap props;
        double temperature, tint;
        const char* expected;
    } cases[] = {
        // A model that repeats its make stands alone; one that does not is joined to it.
        {properties("Canon", "Canon EOS R5", fast), 5200, 7.4, "Canon EOS R5 · ƒ/5.6 · 1/250s · ISO 400 · WB 5200K/+7"},
        {properties("NIKON CORPORATION", "NIKON Z 6", slow), 0, 0, "NIKON CORPORATION NIKON Z 6 · 2.0s"},
        {properties(" ", "  X100V ", {}), 6500, -12, "X100V · WB 6500K/-12"},
        {properties("", "", {}), 0, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pbPlatformCameraLine(c.props, c.temperature, c.tint), c.expected);
}

TEST(PlatformRawDecodeTest, ARealDNGDevelopsAtHalfSizeAndAnythingElseGivesNothing) {
    // An empty path and a path to nothing both come back as a raster without an image, so callers
    // test image. These checks need no fixture and run before the test can be skipped.
    EXPECT_FALSE(pbDecodeRawWithCoreImage("", 0.5, true).image);
    EXPECT_FALSE(pbDecodeRawWithCoreImage("/no/such/file.dng", 0.5, true).image);
    const auto dng = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    const DecodedRaster half = pbDecodeRawWithCoreImage(dng.string(), 0.5, true);
    ASSERT_TRUE(half.image);
    // The raster's width is that of the developed, halved texture, so the two have to agree.
    EXPECT_EQ(half.width, 2147);
    EXPECT_EQ(half.image->width(), 2147);
    EXPECT_EQ(half.image->format(), PixelFormat::rgba16f);
    EXPECT_NE(half.cameraLine.find(" · WB "), std::string::npos) << half.cameraLine;
    // The third argument asks for the camera line. Without it the line stays empty, even for a
    // file that has one, as the check above shows.
    EXPECT_TRUE(pbDecodeRawWithCoreImage(dng.string(), 0.5, false).cameraLine.empty());

    // The file's own preview, at most 2048 on its long side.
    const TextureRef thumbnail = RawDecodeBackend::standard()->embeddedThumbnail(dng.string());
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(std::max(thumbnail->width(), thumbnail->height()), 2048);
    EXPECT_EQ(thumbnail->format(), PixelFormat::rgba16f);
    // An ordinary JPEG is a readable picture, yet it gives no embedded thumbnail here; this call
    // answers for raw files.
    EXPECT_FALSE(RawDecodeBackend::standard()->embeddedThumbnail((test::fixturesDir() / "vips-8.14.1/rotation/6.jpg").string()));
}

// The pipeline is built from backend, so backend has to be declared before it: members are
// initialised in the order of declaration. googletest makes a new fixture for each test, so
// recorded events and prepared files do not leak between tests.
struct PlatformRoadFixture : ::testing::Test {
    // The test thread becomes the main thread, so that the drain() in the test can run what the
    // pipeline posts to the main queue, and the callbacks add to events on this same thread.
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }

    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    RawDecodePipeline pipeline{platform::DispatchQueue::serial("test.decode"), backend, RawDecodeEngine::platform};
    std::vector<std::string> events;

    // Each callback is turned into a short text in one list, so a single comparison checks which
    // callbacks came, with what, and in what order. A call without an image is recorded as well,
    // since "no thumbnail" differs from no call at all. The sink captures this and must not
    // outlive the fixture.
    RawDecodePipeline::Sink recordingSink() {
        RawDecodePipeline::Sink sink;
        sink.embedded = [this](TextureRef image, bool linear) {
            events.push_back(image ? (linear ? "linear thumbnail" : "thumbnail") : "no thumbnail");
        };
        sink.status = [this](const std::string& s) { events.push_back("status " + s); };
        sink.halfSize = [this](DecodedRaster r) { events.push_back("half " + std::to_string(r.width)); };
        sink.fullSize = [this](DecodedRaster r) { events.push_back("full " + std::to_string(r.width)); };
        sink.fallback = [this](DecodedRaster r) { events.push_back(r.image ? "fallback" : "no fallback"); };
        return sink;
    }
};

// The three files stop at different stages. The first gives a thumbnail, a half and a full size.
// The second has no full size and is no picture either, so its fallback comes empty. The third
// cannot be developed at half size, announces the full-size attempt, and ends with the plain
// picture as fallback.
TEST_F(PlatformRoadFixture, ThePlatformRoadNeverUsesTheBridgeNorTheDenoiseSwitch) {
    using File = test::FakeRawDecodeBackend::File;
    File both;
    both.platformHalf = both.platformFull = both.thumbnail = true;
    File halfOnly;
    halfOnly.platformHalf = true;
    File picture;
    picture.imageFile = true;
    backend->files["/a.dng"] = both;
    backend->files["/half.dng"] = halfOnly;
    backend->files["/picture.jpg"] = picture;
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    } cases[] = {
        {"/a.dng", {"linear thumbnail", "status Developing preview (LibRaw)…", "half 30", "full 60"}},
        {"/half.dng", {"no thumbnail", "status Developing preview (LibRaw)…", "half 30", "no fallback"}},
        {"/picture.jpg",
         {"no thumbnail", "status Developing preview (LibRaw)…", "status Developing full-res (LibRaw)…", "fallback"}},
    };
    for (const auto& c : cases) {
        // The pipeline and the list are shared by all cases, so the events of the last one have to
        // go before the next start.
        events.clear();
        pipeline.start(c.path, true, owner, recordingSink());
        platform::MainQueue::drain();
        EXPECT_EQ(events, c.expected) << c.path;
    }
    // The backend's log covers all three runs. rfind with position 0 is a test for a prefix: it
    // gives 0 only when the call begins with that word, so none of these calls may appear even
    // once.
    for (const auto& call : backend->calls()) {
        EXPECT_NE(call.rfind("half ", 0), 0u) << call;
        EXPECT_NE(call.rfind("full ", 0), 0u) << call;
        EXPECT_NE(call.rfind("preview ", 0), 0u) << call;
    }
    // These texts are C strings, so they are compared by content; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(pipeline.texts().fullResUnavailable, "Full-res not available (LibRaw engine)");
    EXPECT_STREQ(pipeline.texts().unsupported, "LibRaw engine: RAW not supported");
}

}  // namespace
}  // namespace vt
