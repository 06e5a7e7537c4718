// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageSource.h"
#include "SkiaRaw/UI/PBAppleRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

using File = test::FakeRawDecodeBackend::File;

// Tests of the RAW editing view that decodes with the platform engine, mostly against a fake
// backend that finds files by path and logs its calls as text. A test registers files, makes a
// view, drains the main queue and then checks the status, the working images and the log. The
// helper here sets the platform results as asked and turns the bridge's off, so a view that went
// to the bridge would get no picture. A held decode lets a test look or act between stages. The
// last two tests read real fixture files without the fake and skip when these are missing.
File platformFile(bool half, bool full, bool thumbnail = false) {
    File f;
    f.half = f.full = false;  // the bridge must never be asked
    f.platformHalf = half;
    f.platformFull = full;
    f.thumbnail = thumbnail;
    return f;
}

struct AppleViewFixture : ::testing::Test {
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
    }
    // Shared with the views, so a test can change files or read the log while a view lives. Views
    // made in one test add to the same log.
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::unique_ptr<PBAppleRawEditView> makeView(const std::string& path) {
        auto view = std::make_unique<PBAppleRawEditView>(path, backend);
        view->resize(1400, 900);
        view->show();
        return view;
    }
    // Compares the whole text, so a count for "platform full /a.dng" leaves out the call that ends
    // in "denoised".
    long countCalls(const std::string& call) {
        const auto calls = backend->calls();
        return std::count(calls.begin(), calls.end(), call);
    }
};

TEST_F(AppleViewFixture, EachRoadEndsInItsAppleStatus) {
    backend->files["/ok.dng"] = platformFile(true, true, true);
    backend->files["/halfonly.dng"] = platformFile(true, false);
    // Neither platform pass works for this file, so it can be read only as an ordinary image.
    File picture = platformFile(false, false);
    picture.imageFile = true;
    backend->files["/picture.jpg"] = picture;
    // An empty status means that the full-size picture arrived. With the half-size pass alone the
    // view says that full size is missing, and the last path is not registered at all.
    const struct {
        const char* path;
        const char* status;
        bool fullRes;
    } cases[] = {
        {"/ok.dng", "", true},
        {"/halfonly.dng", "Full-res not available (LibRaw engine)", false},
        {"/picture.jpg", "", true},
        {"/unknown.bin", "LibRaw engine: RAW not supported", false},
    };
    for (const auto& c : cases) {
        auto view = makeView(c.path);
        // Results reach the view through the main queue, so nothing has changed before the drain.
        EXPECT_EQ(view->status(), "Opening…");
        platform::MainQueue::drain();
        EXPECT_EQ(view->status(), c.status) << c.path;
        EXPECT_EQ(view->workingImages().haveFullRes, c.fullRes) << c.path;
    }
    // The log covers all four views above, and none of them may have made a "preview " call.
    for (const auto& call : backend->calls()) EXPECT_EQ(call.find("preview "), std::string::npos) << call;

    auto view = makeView("/ok.dng");
    EXPECT_STREQ(view->className(), "PBAppleRawEditView");
    EXPECT_EQ(view->decodeEngine(), RawDecodeEngine::platform);
    EXPECT_FALSE(view->previewSourceURL());
    EXPECT_EQ(view->decodeQueue()->label(), "plumbrook.rawedit.decode");
    // An empty path is refused at once, so no drain is needed.
    EXPECT_EQ(makeView("")->status(), "Invalid file");
}

TEST_F(AppleViewFixture, TheStatusFollowsEachStage) {
    backend->files["/a.dng"] = platformFile(true, true);
    // Set before the view is made, because the decode starts with the view.
    backend->hold("/a.dng");
    auto view = makeView("/a.dng");
    backend->waitUntilHeld();
    // Runs what is already posted and does not wait for the decode, which is still held.
    platform::MainQueue::runPending();
    EXPECT_EQ(view->status(), "Developing preview (LibRaw)…");
    backend->release();
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "");
    EXPECT_EQ(view->workingImages().imageWidth, 60);
    EXPECT_EQ(view->workingImages().cameraLine, "Fake Cam");
    EXPECT_TRUE(view->workingImages().haveFullRes);
}

TEST_F(AppleViewFixture, LoadingAnotherImageAndTheRefusals) {
    backend->files["/first.dng"] = platformFile(true, true);
    File second = platformFile(true, true);
    // A width and a camera of its own tell this file's results from those of the first.
    second.width = 80;
    second.camera = "Second";
    backend->files["/second.dng"] = second;
    backend->hold("/first.dng");
    auto view = makeView("/first.dng");
    backend->waitUntilHeld();
    const auto generation = view->decodeGeneration();
    // Called while the first file's decode is held, so that decode finishes under an outdated
    // generation and its result must be dropped.
    view->loadURL("/second.dng");
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    EXPECT_EQ(view->status(), "Opening…");
    backend->release();
    platform::MainQueue::drain();
    // The first file's full-size pass never ran; nothing of it shows.
    EXPECT_EQ(countCalls("platform full /first.dng"), 0);
    EXPECT_EQ(view->workingImages().imageWidth, 80);
    EXPECT_EQ(view->workingImages().cameraLine, "Second");

    // The same path again does nothing.
    const auto calls = backend->calls().size();
    view->loadURL("/second.dng");
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    // While a copy is being saved another image is refused.
    view->model().statusLine().setSaving(true);
    view->loadURL("/first.dng");
    EXPECT_EQ(view->status(), "Saving…");
    EXPECT_EQ(view->url(), "/second.dng");
    platform::MainQueue::drain();
    EXPECT_EQ(backend->calls().size(), calls);
}

TEST_F(AppleViewFixture, DenoiseDecodesAgainWithTheEnginesNoiseReduction) {
    backend->files["/a.dng"] = platformFile(true, true);
    auto view = makeView("/a.dng");
    platform::MainQueue::drain();
    // The first load runs without noise reduction, so the denoised calls counted below come from
    // the switch.
    EXPECT_EQ(countCalls("platform full /a.dng denoised"), 0);
    const auto generation = view->decodeGeneration();
    view->setDenoise(true);
    // The file is already open, so the status goes straight to the developing stage. The
    // generation still rises by one, as it does for a new image.
    EXPECT_EQ(view->status(), "Developing preview (LibRaw)…");
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    platform::MainQueue::drain();
    EXPECT_TRUE(view->denoise());
    EXPECT_EQ(view->status(), "");
    // Both passes run again, not just the full-size one.
    EXPECT_EQ(countCalls("platform half /a.dng denoised"), 1);
    EXPECT_EQ(countCalls("platform full /a.dng denoised"), 1);
    for (const auto& call : backend->calls()) EXPECT_EQ(call.find("preview "), std::string::npos) << call;
}

// A save started before the full-size decode arrived decodes the file afresh with the
// view's own engine: the platform engine's picture, never the bridge's (which has a corner block).
TEST_F(AppleViewFixture, ASaveBeforeTheFullDecodeTakesThePlatformEnginesPixels) {
    test::TempDir dir;
    const std::string path = (dir / "IMG_0001.CR3").string();
    File file = platformFile(true, false);
    file.full = true;  // the bridge would decode it too, with its green corner block
    // The fake serves this path from its table; no RAW file is written there. The directory has to
    // exist because the saved copy goes into it.
    backend->files[path] = file;
    auto view = makeView(path);
    platform::MainQueue::drain();
    // The full pass failed, so there is no full-size raster for the save to reuse.
    ASSERT_FALSE(view->workingImages().fullRaster);

    // Changed only after the first load has ended, so that the save is the first to get a
    // full-size picture.
    backend->files[path].platformFull = true;  // the engine's full decode works now
    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    ASSERT_EQ(view->status(), "Saved: IMG_0001_dev.tif");
    auto source = platform::ImageSource::open(dir / "IMG_0001_dev.tif");
    ASSERT_TRUE(source.ok());
    auto saved = source.value().decode(false);
    ASSERT_TRUE(saved.ok());
    const platform::Picture& picture = saved.value();
    ASSERT_EQ(picture.width(), 60);
    ASSERT_EQ(picture.height(), 40);
    ASSERT_EQ(picture.bitsPerComponent(), 16);
    // Samples lie interleaved in a row: with 3 channels, blue at x 59 is sample 59 * 3 + 2 = 179.
    const auto at = [&](int x, int y, int c) { return int(picture.row16(y)[x * picture.channels() + c]); };
    // Red grows to the right, blue downwards; the top left corner is dark.
    EXPECT_LT(at(0, 0, 0), 4000);
    EXPECT_LT(at(0, 0, 2), 4000);
    EXPECT_LT(at(2, 2, 1), 20000) << "the bridge's corner block";
    EXPECT_GT(at(59, 0, 0), 50000);
    EXPECT_LT(at(59, 0, 2), 4000);
    EXPECT_GT(at(0, 39, 2), 50000);
    EXPECT_LT(at(0, 39, 0), 4000);
    // The log confirms what the pixels show: the bridge's full decode was not called for this
    // file.
    EXPECT_EQ(countCalls("full " + path), 0);
}

// A file the platform RAW engine cannot open is read as an ordinary image, upright.
TEST_F(AppleViewFixture, AnOrdinaryImageFallsBackToTheImageReaderUpright) {
    const std::filesystem::path jpeg = test::fixturesDir() / "vips-8.14.1/rotation/6.jpg";
    if (!std::filesystem::exists(jpeg)) GTEST_SKIP() << "fixture missing";
    // Uses the view's own backend, and is neither resized nor shown: building it is enough to
    // start the load.
    PBAppleRawEditView view(jpeg);
    platform::MainQueue::drain();
    EXPECT_EQ(view.status(), "");
    EXPECT_TRUE(view.workingImages().haveFullRes);
    // 308 × 231 stored, turned a quarter by its orientation 6.
    EXPECT_EQ(view.workingImages().imageWidth, 231);
    EXPECT_EQ(view.workingImages().imageHeight, 308);
}

// The largest real camera file of the fixtures in the Apple-engine view and in the main
// view. With VANTREL_APPLE_RAW_SCREENSHOT set, the two windows are saved side by side there.
TEST_F(AppleViewFixture, ARealDNGInTheAppleEngineBesideTheMainView) {
    const std::filesystem::path dng = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    PBAppleRawEditView apple(dng);
    apple.resize(1400, 900);
    apple.show();
    // The same file in the other view, for the comparison picture.
    PBSkiaRawEditView main(dng);
    main.resize(1400, 900);
    main.show();
    platform::MainQueue::drain();
    EXPECT_EQ(apple.status(), "");
    EXPECT_TRUE(apple.workingImages().haveFullRes);
    // The size of the full picture, so a half-size preview left in place would fail here.
    EXPECT_EQ(apple.workingImages().imageWidth, 4294);
    EXPECT_EQ(apple.workingImages().imageHeight, 2852);
    const std::string& camera = apple.workingImages().cameraLine;
    std::cerr << "Apple camera line: " << camera << "\n";
    // The camera line has to carry a white balance part with a temperature in K followed by a
    // slash.
    EXPECT_NE(camera.find(" · WB "), std::string::npos) << camera;
    EXPECT_NE(camera.find("K/"), std::string::npos) << camera;
    platform::MainQueue::drain();
    apple.renderNow();
    main.renderNow();
    // Both show a developed photograph, not the background.
    const QRgb centre = apple.frame().pixel(560, 450) | 0xff000000u;
    EXPECT_NE(centre, 0xff121212u);
    if (const char* out = std::getenv("VANTREL_APPLE_RAW_SCREENSHOT")) {
        const QImage left = apple.grab().toImage(), right = main.grab().toImage();
        // Two windows 1400 wide give 2808 at a pixel ratio of 1: the right one starts at 1408, and
        // the white fill shows in the gap of 8.
        QImage both(left.width() + right.width() + 8, std::max(left.height(), right.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, left);
        painter.drawImage(left.width() + 8, 0, right);
        // Ends the painting before the image is written.
        painter.end();
        both.save(out);
    }
}

}  // namespace
}  // namespace vt
