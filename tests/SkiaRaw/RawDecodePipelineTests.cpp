// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawCameraLine.h"
#include "SkiaRaw/Decode/RawDecodePipeline.h"
#include "SkiaRaw/Decode/RawWorkingImages.h"

#include "FakeRawDecodeBackend.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vt {
namespace {

// Runs the decode pipeline against a fake backend and records what reaches the sink as short
// strings, so that order and content can be compared in one go. The decode steps run on a serial
// queue, and their results are delivered on the main queue, which the test thread takes over and
// drains. A delivery needs both a current generation and a living owner, and the cases take away
// one or the other. The remaining tests cover how rasters are adopted for display and how the
// camera line is put together.
struct PipelineFixture : ::testing::Test {
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }

    // Declared before the pipeline, whose initialiser takes a copy of this pointer.
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    RawDecodePipeline pipeline{platform::DispatchQueue::serial("test.decode"), backend};
    std::vector<std::string> events;

    // The tag prefixes every event, which lets two overlapping starts share one event list and
    // still be told apart.
    RawDecodePipeline::Sink recordingSink(const std::string& tag = "") {
        RawDecodePipeline::Sink sink;
        sink.embedded = [this, tag](TextureRef image, bool) { events.push_back(tag + (image ? "embedded" : "no embedded")); };
        sink.status = [this, tag](const std::string& s) { events.push_back(tag + "status " + s); };
        sink.halfSize = [this, tag](DecodedRaster r) { events.push_back(tag + "half " + std::to_string(r.width)); };
        sink.fullSize = [this, tag](DecodedRaster r) { events.push_back(tag + "full " + std::to_string(r.width)); };
        sink.fallback = [this, tag](DecodedRaster r) { events.push_back(tag + (r.image ? "fallback" : "no fallback")); };
        return sink;
    }
};

TEST_F(PipelineFixture, StepsDeliverInOrderForEachKindOfFile) {
    // An empty entry offers both a half-size and a full-size decode. The flags in the entries
    // below switch off half, then full, and the third allows the fallback image only.
    backend->files["/a.dng"] = {};
    backend->files["/nohalf.dng"] = {false, true};
    backend->files["/picture.tif"] = {false, false, true};
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    } cases[] = {
        {"/a.dng", {"no embedded", "status Developing preview…", "half 30", "full 60"}},
        {"/nohalf.dng", {"no embedded", "status Developing preview…", "status Developing full-res…", "full 60"}},
        {"/picture.tif",
         {"no embedded", "status Developing preview…", "status Developing full-res…", "fallback"}},
        {"/nothing.txt",
         {"no embedded", "status Developing preview…", "status Developing full-res…", "no fallback"}},
    };
    for (const auto& c : cases) {
        // All cases append to the same list, so leftovers of the previous file would spoil the
        // comparison.
        events.clear();
        pipeline.start(c.path, false, owner, recordingSink());
        platform::MainQueue::drain();
        // The full-res status appears only where no half-size picture came first to show in the
        // meantime.
        EXPECT_EQ(events, c.expected) << c.path;
    }
}

TEST_F(PipelineFixture, AStaleGenerationNeverReachesTheSinkAndTheNextFileWaitsItsTurn) {
    backend->files["/first.dng"] = {};
    backend->files["/second.dng"] = {};
    // Holding the first file's decode guarantees that the generation changes while a step is
    // running, not before or after it.
    backend->hold("/first.dng");
    pipeline.start("/first.dng", false, owner, recordingSink("1 "));
    // Without this wait the generation could advance before the worker had even entered the held
    // step.
    backend->waitUntilHeld();
    pipeline.advanceGeneration();
    pipeline.start("/second.dng", false, owner, recordingSink("2 "));
    backend->release();
    platform::MainQueue::drain();

    // rfind with start 0 matches only at the beginning, so this rejects every event tagged for the
    // first file.
    for (const auto& e : events) EXPECT_NE(e.rfind("1 ", 0), 0u) << e;
    EXPECT_EQ(events.back(), "2 full 60");
    // The first file's full-size decode is skipped at its generation check; the second
    // file's steps start only after the first's step returned.
    const auto calls = backend->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "full /first.dng"), 0);
    const auto firstHalf = std::find(calls.begin(), calls.end(), "half /first.dng");
    const auto secondPreview = std::find(calls.begin(), calls.end(), "preview /second.dng");
    EXPECT_LT(firstHalf, secondPreview);
}

TEST_F(PipelineFixture, NothingIsDeliveredOnceTheOwnerIsGone) {
    backend->files["/a.dng"] = {};
    pipeline.start("/a.dng", false, owner, recordingSink());
    // This was the test's only reference to the owner. Deliveries run on this thread during the
    // drain, so none can have slipped through earlier.
    owner.reset();
    platform::MainQueue::drain();
    EXPECT_TRUE(events.empty());
}

TEST_F(PipelineFixture, DenoiseFallsBackToTheBridgeWhenThePlatformEngineCannotDecode) {
    backend->files["/a.dng"] = {};
    std::vector<std::string> logs;
    auto sink = recordingSink();
    // The log hook is added here alone, since the shared recording sink leaves it unset.
    sink.log = [&](const std::string& line) { logs.push_back(line); };
    pipeline.start("/a.dng", true, owner, sink);
    platform::MainQueue::drain();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("[PBSkiaRawEditView] denoise:", 0), 0u);
    EXPECT_NE(logs[0].find("/a.dng"), std::string::npos);
    // The failed denoise attempt costs one log line, and the full-size picture still arrives.
    EXPECT_EQ(events.back(), "full 60");
}

TEST(RawWorkingImagesTest, RastersAreOrientedAndReplaceTheEmbeddedPreview) {
    RawWorkingImages images;
    // Orientation 6 is a quarter turn, so width and height trade places.
    images.xmpOrientation = 6;
    EXPECT_TRUE(images.adoptEmbedded(test::greyRaster(30, 20), true));
    // The embedded preview keeps its 30 pixel width, while the raster adopted next is turned from
    // 60 by 40 to 40 by 60.
    EXPECT_EQ(images.imageWidth, 30);
    images.adoptRaster(test::greyRaster(60, 40), 60, 40, false, " ");
    EXPECT_EQ(images.imageWidth, 40);
    EXPECT_EQ(images.imageHeight, 60);
    EXPECT_EQ(images.displayImage->width(), 40);
    EXPECT_FALSE(images.embedded);
    EXPECT_FALSE(images.haveFullRes);
    EXPECT_TRUE(images.cameraLine.empty());  // one space keeps the old line
    EXPECT_FALSE(images.adoptEmbedded(test::greyRaster(30, 20), true));  // a raster is shown

    images.adoptRaster(test::greyRaster(6000, 4000), 6000, 4000, true, "Cam X");
    EXPECT_TRUE(images.haveFullRes);
    // The full raster is turned but not reduced; only the display copy is subject to the cap.
    EXPECT_EQ(images.fullRaster->width(), 4000);
    EXPECT_EQ(images.cameraLine, "Cam X");
    // The display copy is capped at 4096 and carries its halvings.
    EXPECT_EQ(images.displayImage->height(), 4096);
    EXPECT_GT(images.displayMips.levelCount(), 5);
    // The first halving of the capped height, 4096 / 2.
    EXPECT_EQ(images.displayMips.level(1)->height(), 2048);
}

TEST(RawCameraLineTest, ShowsOnlyTheFactsTheDecoderKnew) {
    // Zero-initialised, so any field not set below counts as unknown and is left out of the line.
    RawBridgeImage raw{};
    std::strcpy(raw.make, "Nikon");
    std::strcpy(raw.model, "D5000");
    raw.f_number = 8;
    raw.exposure_time = 1.0f / 250;
    raw.iso = 200;
    // The line shows the first and third multipliers, here 2.00/1.50.
    raw.wb_multipliers[0] = 2.0f;
    raw.wb_multipliers[1] = 1.0f;
    raw.wb_multipliers[2] = 1.5f;
    EXPECT_EQ(pbRawCameraLine(raw), "Nikon D5000 · ƒ/8.0 · 1/250s · ISO 200 · WB 2.00/1.50");
    // Short exposures read as a fraction, longer ones as plain seconds.
    raw.exposure_time = 2;
    // With all three multipliers at 1 there is no white balance to report, and ISO 0 is dropped
    // likewise.
    raw.wb_multipliers[0] = raw.wb_multipliers[2] = 1;
    raw.iso = 0;
    EXPECT_EQ(pbRawCameraLine(raw), "Nikon D5000 · ƒ/8.0 · 2.0s");
    // With no facts the line is a single space, the same value that makes adoptRaster keep its
    // earlier camera line.
    EXPECT_EQ(pbRawCameraLine(RawBridgeImage{}), " ");
}

}  // namespace
}  // namespace vt
