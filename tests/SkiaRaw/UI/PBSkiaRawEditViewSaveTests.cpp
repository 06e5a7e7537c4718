// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/OrientationProvider.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageSource.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

struct SaveViewFixture : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
    }
    std::unique_ptr<PBSkiaRawEditView> makeView(const std::string& path) {
        auto view = std::make_unique<PBSkiaRawEditView>(path, std::nullopt, backend);
        view->resize(1400, 900);
        view->show();
        return view;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A save, a thumbnail snapshot and the developed pixels, all asked for now: the save ends
    // with `message` and writes nothing, and the other two come back empty.
    void expectEverythingFails(PBSkiaRawEditView& view, const std::string& message) {
        view.saveDevelopedInMode(1);
        bool thumbnailCalled = false;
        view.developedSnapshotWithLongEdge(30, [&](platform::Picture p) {
            thumbnailCalled = true;
            EXPECT_TRUE(p.isNull());
        });
        PBDevelopedPixels pixels;
        pixels.width = -1;
        view.developedPixelsInEightBit(true, [&](const PBDevelopedPixels& p) { pixels = p; });
        platform::MainQueue::drain();

        EXPECT_EQ(view.status(), message);
        EXPECT_FALSE(view.saving());
        EXPECT_TRUE(entries().empty());
        EXPECT_TRUE(thumbnailCalled);
        EXPECT_FALSE(pixels.data);
        EXPECT_EQ(pixels.width, 0);
    }
};

TEST_F(SaveViewFixture, SavingBeforeTheFirstDecodeOnlySaysSo) {
    const std::string path = (dir / "DSC_1234.NEF").string();
    backend->files[path] = {};
    backend->hold(path);
    auto view = makeView(path);
    view->saveDevelopedInMode(0);
    EXPECT_EQ(view->status(), "Still decoding…");
    EXPECT_FALSE(view->saving());
    EXPECT_EQ(view->saveProgress(), -1.0f);
    backend->release();
    platform::MainQueue::drain();
    EXPECT_TRUE(entries().empty());
}

TEST_F(SaveViewFixture, RepeatedSavesStartOneEachAndFinishWithTheirName) {
    const std::string path = (dir / "DSC_1234.NEF").string();
    backend->files[path] = {};
    auto view = makeView(path);
    platform::MainQueue::drain();
    ASSERT_TRUE(view->workingImages().fullRaster);

    view->saveDevelopedInMode(0);
    EXPECT_TRUE(view->saving());
    EXPECT_EQ(view->saveProgress(), 0.0f);
    view->saveDevelopedInMode(0);  // ignored while the first runs
    view->saveDevelopedTIFF();
    platform::MainQueue::drain();
    EXPECT_FALSE(view->saving());
    EXPECT_EQ(view->saveProgress(), -1.0f);
    EXPECT_EQ(view->status(), "Saved: DSC_1234_dev.tif");
    EXPECT_EQ(entries(), std::vector<std::string>{"DSC_1234_dev.tif"});

    for (int i = 0; i < 2; ++i) {
        view->saveDevelopedTIFF();
        platform::MainQueue::drain();
    }
    view->saveDevelopedInMode(2);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Saved HDR: DSC_1234_dev_hdr.heic");
    EXPECT_EQ(entries(), (std::vector<std::string>{"DSC_1234_dev 2.tif", "DSC_1234_dev 3.tif", "DSC_1234_dev.tif",
                                                   "DSC_1234_dev_hdr.heic"}));
}

// 16-bit RGB(A) pixels of a saved copy.
platform::Picture savedPicture(const std::filesystem::path& file) {
    auto source = platform::ImageSource::open(file);
    EXPECT_TRUE(source.ok()) << file;
    if (!source) return {};
    auto picture = source.value().decode(false);
    EXPECT_TRUE(picture.ok()) << file;
    return picture ? std::move(picture.value()) : platform::Picture{};
}

int sample(const platform::Picture& p, int x, int y, int c) { return p.row16(y)[x * p.channels() + c]; }

// The fresh decode is turned by the photo's orientation, then straightened and cropped like
// the view. The fake's picture is 60 × 40 with red growing to the right, blue downwards and
// a green block in the top left corner (10 × 6); turned clockwise (orientation 6) it stands
// 40 × 60 with red growing downwards, blue to the left and the block top right.
TEST_F(SaveViewFixture, WithoutTheFullSizeRasterTheFileIsDecodedAfreshTurnedStraightenedAndCropped) {
    const std::string path = (dir / "a.b.dng").string();
    pbSetOrientationProvider([path](const std::string& p) { return p == path ? 6 : 1; });
    struct ProviderReset {
        ~ProviderReset() { pbSetOrientationProvider(nullptr); }
    } reset;
    backend->files[path] = {true, false};  // the view gets the half-size decode only
    auto view = makeView(path);
    platform::MainQueue::drain();
    ASSERT_FALSE(view->workingImages().fullRaster);

    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Save failed (decoding)");
    EXPECT_TRUE(entries().empty());

    // The right half of the upper half of the upright picture.
    backend->files[path].full = true;
    view->setCrop(0.5f, 0, 1, 0.5f);
    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Saved: a.b_dev.tif");
    EXPECT_EQ(entries(), std::vector<std::string>{"a.b_dev.tif"});
    const platform::Picture cropped = savedPicture(dir / "a.b_dev.tif");
    ASSERT_EQ(cropped.width(), 20);
    ASSERT_EQ(cropped.height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            const int uprightX = x + 20, uprightY = y;
            const bool block = uprightX >= 34 && uprightY < 10;
            const double expected[3] = {block ? 0.0 : uprightY / 59.0, block ? 0.8 : 0.05,
                                        block ? 0.0 : (39 - uprightX) / 39.0};
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(sample(cropped, x, y, c), test::srgbEncoded16(expected[c]), 100)
                    << x << "," << y << " channel " << c;
        }

    // Straightened 3° clockwise, uncropped: red, which grew straight down, now also falls
    // from left to right along a row, by about 29 px · sin 3° / 1.08 / 59 px in linear light.
    view->setCrop(0, 0, 1, 1);
    view->setStraightenDeg(3);
    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Saved: a.b_dev 2.tif");
    const platform::Picture straightened = savedPicture(dir / "a.b_dev 2.tif");
    ASSERT_EQ(straightened.width(), 40);
    ASSERT_EQ(straightened.height(), 60);
    const int fall = sample(straightened, 5, 30, 0) - sample(straightened, 34, 30, 0);
    EXPECT_GT(fall, 700);
    EXPECT_LT(fall, 2000);
}

// The fake's bridge picture has a green block in its top left corner, the platform engine's
// (the denoised decode) has not: the green of the top left pixel tells whose raster a copy,
// a snapshot or the developed pixels were made from. Neutral settings develop the linear
// green 0.05 of the denoised picture to about 16200 on the 16-bit scale, the block's 0.8 to
// about 59400.
constexpr double kDenoisedGreen = 0.05;

struct DenoiseSaveFixture : SaveViewFixture {
    std::string path;
    std::unique_ptr<PBSkiaRawEditView> view;

    void SetUp() override {
        SaveViewFixture::SetUp();
        path = (dir / "a.dng").string();
        test::FakeRawDecodeBackend::File file;
        file.platformHalf = file.platformFull = true;
        backend->files[path] = file;
        view = makeView(path);
        platform::MainQueue::drain();
        ASSERT_TRUE(view->workingImages().fullRaster) << "the bridge's raster, denoise off";
    }
    void TearDown() override { view.reset(); }
};

TEST_F(DenoiseSaveFixture, AfterTheSwitchASaveTakesTheNewSettingsPixelsOnceTheyAreDecoded) {
    // The denoised full-size decode is held; its half-size raster is on screen.
    backend->holdFull(path);
    view->setDenoise(true);
    backend->waitUntilHeld();
    platform::MainQueue::runPending();

    view->saveDevelopedInMode(1);
    bool snapshotCalled = false;
    platform::Picture early;
    view->developedSnapshotWithLongEdge(30, [&](platform::Picture p) {
        snapshotCalled = true;
        early = std::move(p);
    });
    PBDevelopedPixels pixels;
    view->developedPixelsInEightBit(false, [&](const PBDevelopedPixels& p) { pixels = p; });
    EXPECT_TRUE(view->saving());
    backend->release();
    platform::MainQueue::drain();

    EXPECT_TRUE(snapshotCalled);
    EXPECT_TRUE(early.isNull()) << "no snapshot of the raster the switch left behind";
    EXPECT_EQ(view->status(), "Saved: a_dev.tif");
    EXPECT_EQ(entries(), std::vector<std::string>{"a_dev.tif"});
    const platform::Picture copy = savedPicture(dir / "a_dev.tif");
    ASSERT_EQ(copy.width(), 60);
    EXPECT_NEAR(sample(copy, 1, 1, 1), test::srgbEncoded16(kDenoisedGreen), 300) << "the denoised decode's pixels";
    ASSERT_TRUE(pixels.data);
    std::uint16_t green = 0;
    std::memcpy(&green, pixels.data->data() + (std::size_t(pixels.bytesPerRow) + 8) + 2, 2);
    EXPECT_NEAR(green, test::srgbEncoded16(kDenoisedGreen), 300);

    // Now that the denoised raster is there, a snapshot shows it.
    platform::Picture thumbnail;
    view->developedSnapshotWithLongEdge(30, [&](platform::Picture p) { thumbnail = std::move(p); });
    platform::MainQueue::drain();
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_NEAR(thumbnail.row(0)[1], test::srgbEncoded16(kDenoisedGreen) / 257, 6);
}

// The save decodes the new settings' pixels itself: when its result is told before the view's
// own full-size decode arrives, that arrival leaves the result on show.
TEST_F(DenoiseSaveFixture, AFullSizeDecodeArrivingAfterTheSaveLeavesItsResultOnShow) {
    backend->holdFull(path);
    view->setDenoise(true);
    backend->waitUntilHeld();
    platform::MainQueue::runPending();
    view->saveDevelopedInMode(1);
    backend->waitUntilHolding(2);
    backend->releaseNewest();  // the save's decode
    // Not drained: the view's decode queue stays held.
    while (view->saving()) {
        platform::MainQueue::runPending();
        std::this_thread::yield();
    }
    EXPECT_EQ(view->status(), "Saved: a_dev.tif");

    backend->release();  // the view's own
    platform::MainQueue::drain();
    EXPECT_TRUE(view->workingImages().haveFullRes);
    EXPECT_EQ(view->status(), "Saved: a_dev.tif");
}

TEST_F(DenoiseSaveFixture, WhenTheNewSettingsDecodeFailsSavesFailRatherThanTakeOtherPixels) {
    backend->files[path].platformFull = false;
    view->setDenoise(true);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Full-res not available");
    expectEverythingFails(*view, "Save failed (decoding)");
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

class RenderingHost final : public PBCameraRawHost {
public:
    int renders = 0;
    bool answers(PBCameraRawHostMessage m) const override { return m == PBCameraRawHostMessage::renderOFXPlugin; }
    std::optional<std::string> editViewRenderOFXPlugin(PBSkiaRawEditView&, const std::string& identifier, float* rgba,
                                                       int width, int height, const Value&) override {
        ++renders;
        std::fill(rgba, rgba + std::size_t(width) * height * 4, 0.5f);
        return identifier == "bad" ? std::optional<std::string>("bad plug-in") : std::nullopt;
    }
};

TEST_F(SaveViewFixture, SnapshotsCarryTheFilmLookOnlyWhileItIsOn) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {};
    auto view = makeView(path);
    platform::MainQueue::drain();
    view->setOFXPluginIdentifier("com.test.film");
    view->setOFXParams(ValueMap{{"strength", Value(0.5)}});
    EXPECT_EQ(view->developSnapshot().pluginIdentifier, "com.test.film");
    EXPECT_TRUE(view->developSnapshot().pluginParams);
    view->setOFXEnabled(false);
    EXPECT_FALSE(view->developSnapshot().pluginIdentifier);
    EXPECT_FALSE(view->developSnapshot().pluginParams);
    view->setOFXPluginIdentifier("");  // none, and a new plug-in switches the look back on
    view->setOFXPluginIdentifier("other");
    EXPECT_TRUE(view->ofxEnabled());
}

TEST_F(SaveViewFixture, SnapshotsDevelopWithoutTheDebugPlate) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {};
    auto view = makeView(path);
    platform::MainQueue::drain();
    view->model().develop().cmykDebug = 3;
    EXPECT_EQ(view->developSnapshot().values.cmykDebug, 0);
}

TEST_F(SaveViewFixture, TheHostRendersTheFilmLookUntilItGoesAway) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {};
    auto view = makeView(path);
    platform::MainQueue::drain();
    auto host = std::make_shared<RenderingHost>();
    view->setHost(host);
    view->setOFXPluginIdentifier("com.test.film");
    view->saveDevelopedInMode(0);
    platform::MainQueue::drain();
    EXPECT_EQ(host->renders, 2) << "the preview's bake and the saved copy";
    EXPECT_EQ(view->status(), "Saved: a_dev.tif");

    view->setOFXPluginIdentifier("bad");
    view->saveDevelopedInMode(0);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "OFX: bad plug-in");

    const PBOFXRenderCallable render = view->pbHostOFXRenderBlock();
    host.reset();
    float px[4] = {};
    EXPECT_EQ(render("x", px, 1, 1, {}), "Camera Raw host went away");
    EXPECT_EQ(entries(), std::vector<std::string>{"a_dev.tif"});
}

TEST_F(SaveViewFixture, ThumbnailsAndDevelopedPixels) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {true, false};  // half size only for now
    auto view = makeView(path);
    platform::MainQueue::drain();
    bool called = false;
    view->developedSnapshotWithLongEdge(32, [&](platform::Picture p) {
        called = true;
        EXPECT_TRUE(p.isNull());
    });
    EXPECT_TRUE(called);  // at once, without the full-size raster

    backend->files[path].full = true;
    auto full = makeView(path);
    platform::MainQueue::drain();
    platform::Picture thumbnail;
    full->developedSnapshotWithLongEdge(30, [&](platform::Picture p) { thumbnail = std::move(p); });
    platform::MainQueue::drain();
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.longSide(), 30);
    EXPECT_EQ(thumbnail.bitsPerComponent(), 8);
    EXPECT_TRUE(thumbnail.colorSpace().isSRGB());

    for (bool eightBit : {true, false}) {
        PBDevelopedPixels pixels;
        full->developedPixelsInEightBit(eightBit, [&](const PBDevelopedPixels& p) { pixels = p; });
        platform::MainQueue::drain();
        ASSERT_TRUE(pixels.data);
        EXPECT_EQ(pixels.width, 60);
        EXPECT_EQ(pixels.height, 40);
        EXPECT_EQ(pixels.bytesPerRow, eightBit ? 240 : 480);
        EXPECT_EQ(pixels.data->size(), std::size_t(pixels.bytesPerRow * 40));
        ASSERT_TRUE(pixels.icc);
        EXPECT_TRUE(platform::ColorSpace::fromICC(*pixels.icc).isSRGB());
        if (eightBit) {
            EXPECT_EQ((*pixels.data)[3], 255);
        } else {
            std::uint16_t alpha = 0;
            std::memcpy(&alpha, pixels.data->data() + 6, 2);
            EXPECT_EQ(alpha, 65535);
        }
    }
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A LUT that turns every colour into a strong red, so a develop with it cannot pass for one
// without it (the decoder's raster is grey).
std::string redCube() {
    std::string text = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) text += "0.9 0.05 0.05\n";
    return text;
}

// Red, green and blue (0..1) of the middle pixel of packed 8- or 16-bit rows.
std::array<double, 3> middlePixel(const std::uint8_t* data, std::int64_t width, std::int64_t height,
                                  std::int64_t bytesPerRow, int channels, int bits) {
    const std::uint8_t* row = data + (height / 2) * bytesPerRow;
    std::array<double, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
        const std::int64_t index = (width / 2) * channels + c;
        if (bits == 16) {
            std::uint16_t v = 0;
            std::memcpy(&v, row + 2 * index, 2);
            rgb[c] = v / 65535.0;
        } else {
            rgb[c] = row[index] / 255.0;
        }
    }
    return rgb;
}

void expectRed(const std::array<double, 3>& rgb) {
    EXPECT_GT(rgb[0], 0.6);
    EXPECT_LT(rgb[1], 0.3);
    EXPECT_LT(rgb[2], 0.3);
}

TEST_F(SaveViewFixture, DevelopsStartedRightAfterALUTIsChosenCarryTheLUT) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {};
    test::TempDir luts;
    test::writeFile(luts / "Red.cube", redCube());
    auto view = makeView(path);
    platform::MainQueue::drain();
    ASSERT_TRUE(view->workingImages().fullRaster);

    // Everything starts before the view itself has read the file.
    const std::string red = (luts / "Red.cube").string();
    view->setLUTPath(red, std::string("Red"), red);
    ASSERT_FALSE(view->model().colors().lutImage());
    view->saveDevelopedInMode(1);
    platform::Picture thumbnail;
    view->developedSnapshotWithLongEdge(30, [&](platform::Picture p) { thumbnail = std::move(p); });
    PBDevelopedPixels pixels;
    view->developedPixelsInEightBit(true, [&](const PBDevelopedPixels& p) { pixels = p; });
    platform::MainQueue::drain();

    EXPECT_EQ(view->status(), "Saved: a_dev.tif");
    const auto saved = platform::ImageSource::open(dir / "a_dev.tif");
    ASSERT_TRUE(saved);
    const auto copy = saved->decode();
    ASSERT_TRUE(copy);
    {
        SCOPED_TRACE("saved copy");
        expectRed(middlePixel(copy->data(), copy->width(), copy->height(), copy->bytesPerRow(),
                              copy->format().channels, copy->format().bitsPerComponent));
    }
    ASSERT_FALSE(thumbnail.isNull());
    {
        SCOPED_TRACE("thumbnail");
        expectRed(middlePixel(thumbnail.data(), thumbnail.width(), thumbnail.height(), thumbnail.bytesPerRow(),
                              thumbnail.format().channels, thumbnail.format().bitsPerComponent));
    }
    ASSERT_TRUE(pixels.data);
    {
        SCOPED_TRACE("developed pixels");
        expectRed(middlePixel(pixels.data->data(), pixels.width, pixels.height, pixels.bytesPerRow, 4, 8));
    }
}

TEST_F(SaveViewFixture, ADevelopWhoseNewLUTCannotBeReadFailsInsteadOfDroppingIt) {
    const std::string path = (dir / "a.dng").string();
    backend->files[path] = {};
    test::TempDir luts;
    test::writeFile(luts / "Cut.cube", "LUT_3D_SIZE 2\n0.9 0.05 0.05\n");
    auto view = makeView(path);
    platform::MainQueue::drain();

    const std::string cut = (luts / "Cut.cube").string();
    view->setLUTPath(cut, std::string("Cut"), cut);
    expectEverythingFails(*view, "Save failed (LUT unreadable)");
}

}  // namespace
}  // namespace vt
