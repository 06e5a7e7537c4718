// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/WindowFrameWork.h"
#include "SkiaRaw/UI/PBCurveNanoVGView.h"
#include "SkiaRaw/UI/PBScopeNanoVGView.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

struct ViewFixture : ::testing::Test {
    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
    }
    std::unique_ptr<PBSkiaRawEditView> makeView(const std::filesystem::path& url = "/photos/a.dng") {
        auto view = std::make_unique<PBSkiaRawEditView>(url);
        view->resize(1400, 900);
        view->show();  // resize events reach only a shown widget
        return view;
    }
};

// A host that answers only the messages it is given.
class RecordingHost final : public PBCameraRawHost {
public:
    std::vector<PBCameraRawHostMessage> answered;
    int adjustments = 0;
    int scopeFrames = 0;
    std::string title;
    bool answers(PBCameraRawHostMessage m) const override {
        return std::find(answered.begin(), answered.end(), m) != answered.end();
    }
    void editViewAdjustmentsChanged(PBSkiaRawEditView&) override { ++adjustments; }
    void editViewScopeFrameChanged(PBSkiaRawEditView&, const platform::Rect&) override { ++scopeFrames; }
    std::optional<std::string> editViewPrimaryActionTitle(PBSkiaRawEditView&) override { return title; }
};

TEST_F(ViewFixture, ANewViewStartsOpeningWithItsQueues) {
    auto view = makeView();
    EXPECT_EQ(view->status(), "Opening…");
    EXPECT_EQ(view->url(), "/photos/a.dng");
    EXPECT_FALSE(view->previewSourceURL());
    EXPECT_EQ(view->decodeQueue()->label(), "plumbrook.rawedit.decode");
    EXPECT_EQ(view->scopeQueue()->label(), "plumbrook.rawedit.scope");
    EXPECT_EQ(view->ofxQueue()->label(), "plumbrook.rawedit.ofx");
    EXPECT_EQ(view->ofxQueue()->qos(), platform::QoS::utility);
    EXPECT_EQ(view->selectedProfileName(), "sRGB (default)");
    EXPECT_FLOAT_EQ(view->panelScroll(), 0);

    auto empty = makeView("");
    EXPECT_EQ(empty->status(), "Invalid file");
}

TEST_F(ViewFixture, RenderRequestsCoalesce) {
    auto view = makeView();
    platform::MainQueue::drain();
    const auto before = view->renderCount();
    for (int i = 0; i < 40; ++i) view->setNeedsRender();
    platform::MainQueue::drain();
    EXPECT_EQ(view->renderCount(), before + 1);
}

TEST_F(ViewFixture, LayoutFollowsTheSizeAndTheHost) {
    auto view = makeView();
    int scopeFrames = 0;
    view->onScopeFrameChanged = [&] { ++scopeFrames; };
    view->resize(1400, 901);
    EXPECT_EQ(scopeFrames, 1);
    view->resize(1400, 900);
    EXPECT_EQ(view->panelViewportFrame(), (platform::Rect{1120, 56, 280, 748}));
    EXPECT_EQ(view->curveFrame(), (platform::Rect{1136, 434, 248, 150}));

    auto host = std::make_shared<RecordingHost>();
    host->answered = {PBCameraRawHostMessage::primaryActionTitle, PBCameraRawHostMessage::scopeFrameChanged};
    host->title = "Save TIFF sRGB";
    view->setHost(host);
    EXPECT_FLOAT_EQ(view->currentLayout().footerRect.top, 900 - 132);
    view->resize(1300, 900);
    EXPECT_EQ(host->scopeFrames, 1);
    EXPECT_EQ(scopeFrames, 2);  // the host took it
    host->title.clear();        // an empty title is no primary action
    EXPECT_FLOAT_EQ(view->currentLayout().footerRect.top, 900 - 96);

    view->setSaveFooterHidden(true);
    EXPECT_FLOAT_EQ(view->panelViewportFrame().maxY(), 900);
}

TEST_F(ViewFixture, CommitsGoToTheHostThatAnswersElseTheCallback) {
    auto view = makeView();
    int blockCalls = 0;
    view->onAdjustmentsChanged = [&] { ++blockCalls; };
    view->notifyAdjustmentsChanged();
    EXPECT_EQ(blockCalls, 1);

    auto host = std::make_shared<RecordingHost>();
    view->setHost(host);
    view->notifyAdjustmentsChanged();  // the host does not answer
    EXPECT_EQ(blockCalls, 2);
    host->answered = {PBCameraRawHostMessage::adjustmentsChanged};
    view->notifyAdjustmentsChanged();
    EXPECT_EQ(blockCalls, 2);
    EXPECT_EQ(host->adjustments, 1);
    host.reset();  // held weakly
    view->notifyAdjustmentsChanged();
    EXPECT_EQ(blockCalls, 3);
}

QMimeData* filesMime(const std::vector<std::string>& paths) {
    auto* mime = new QMimeData();
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime->setUrls(urls);
    return mime;
}

TEST_F(ViewFixture, SidecarDropsAreAcceptedByExtensionInAnyCase) {
    auto view = makeView();
    std::vector<std::filesystem::path> dropped;
    const auto tryDrop = [&](const std::vector<std::string>& paths) {
        std::unique_ptr<QMimeData> mime(filesMime(paths));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &drop);
        return enter.isAccepted();
    };
    EXPECT_FALSE(tryDrop({"/x/a.xmp"}));  // no callback: every drag is refused
    view->onXMPFileDropped = [&](const std::filesystem::path& p) { dropped.push_back(p); };
    EXPECT_TRUE(tryDrop({"/x/A.XMP"}));
    EXPECT_TRUE(tryDrop({"/x/b.Acr"}));
    EXPECT_FALSE(tryDrop({"/x/c.jpg", "/x/folder"}));
    EXPECT_TRUE(tryDrop({"/x/c.jpg", "/x/d.xmp", "/x/e.xmp"}));
    EXPECT_EQ(dropped, (std::vector<std::filesystem::path>{"/x/A.XMP", "/x/b.Acr", "/x/d.xmp"}));
}

TEST_F(ViewFixture, DeepColourStaysOffOnThisScreen) {
    auto view = makeView();
    view->setEDRTargetHeadroom(2.0);
    view->setDeepColorEnabled(true);
    EXPECT_FALSE(view->isDeepColorActive());
    EXPECT_FALSE(view->isEDRActive());
    EXPECT_FLOAT_EQ(view->effectiveEDRHeadroom(), 1.0f);
    EXPECT_EQ(view->beginFrame().format(), QImage::Format_ARGB32_Premultiplied);
}

TEST_F(ViewFixture, DrawableFollowsTheViewSize) {
    auto view = makeView();
    const double scale = view->backingScale();
    EXPECT_GT(scale, 0);
    EXPECT_EQ(view->drawableSize().width, static_cast<int>(std::lround(1400 * scale)));
    view->resize(0, 0);
    EXPECT_EQ(view->drawableSize(), (RawDrawableSize{1, 1}));
}

// The display surface shows a developed camera file: a fixture DNG developed on the CPU and
// drawn into the view's frame. With VANTREL_SCREENSHOT set the view is shown and saved there.
TEST_F(ViewFixture, TheSurfaceShowsADevelopedDNG) {
    const auto dng = test::fixturesDir() / "hdrmerge-0.5+git20200117" / "sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    RawBridgeImage* raw = pbDecodeRawForLongEdge(dng.string(), 1000);
    ASSERT_NE(raw, nullptr);
    TextureRef image = pbRawImageToSkImage(raw);
    rawbridge_free_image(raw);
    ASSERT_TRUE(image);

    auto view = makeView(dng);
    image = pbDownscaleToLongEdge(image, 1120);
    PBAdjustValues values = view->model().adjustValues();
    values.values[0] = 0.5f;
    PBDevelopBuffer pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(pbDevelopToHalfPixelsCPU(image, values, view->preserveHighlights(), pixels, w, h));

    QImage& frame = view->beginFrame();
    const double scale = frame.devicePixelRatio();
    const double fit = std::min(1120.0 * scale / w, 900.0 * scale / h);
    const int x0 = static_cast<int>((1120 * scale - w * fit) / 2);
    const int y0 = static_cast<int>((900 * scale - h * fit) / 2);
    for (int y = 0; y < static_cast<int>(h * fit); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y0 + y));
        const int sy = std::min(static_cast<int>(y / fit), h - 1);
        for (int x = 0; x < static_cast<int>(w * fit); ++x) {
            const int sx = std::min(static_cast<int>(x / fit), w - 1);
            const std::uint16_t* p = &pixels[(static_cast<std::size_t>(sy) * w + sx) * 4];
            const auto c = [](std::uint16_t v) { return static_cast<int>(std::clamp(halfToFloat(v), 0.0f, 1.0f) * 255 + 0.5f); };
            line[x0 + x] = qRgb(c(p[0]), c(p[1]), c(p[2]));
        }
    }
    view->presentFrame();
    const QImage shown = view->grab().toImage();
    const QColor centre = shown.pixelColor(560, 450);
    EXPECT_NE(centre, QColor::fromRgbF(0.07f, 0.07f, 0.07f));

    if (const char* out = std::getenv("VANTREL_SCREENSHOT")) {
        view->show();
        QApplication::processEvents();
        view->grab().save(QString::fromLocal8Bit(out));
    }
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST_F(ViewFixture, OnlyTheCurrentWindowsVisibilityAsksForFrames) {
    QWidget first;
    QWidget second;
    auto view = std::make_unique<PBSkiaRawEditView>("/photos/a.dng", &first);
    first.show();
    second.show();
    platform::MainQueue::drain();

    view->setParent(&second);
    view->show();
    platform::MainQueue::drain();
    const auto before = view->renderCount();
    QEvent stateChange(QEvent::WindowStateChange);
    QApplication::sendEvent(&first, &stateChange);
    platform::MainQueue::drain();
    EXPECT_EQ(view->renderCount(), before);
    QApplication::sendEvent(&second, &stateChange);
    platform::MainQueue::drain();
    EXPECT_EQ(view->renderCount(), before + 1);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

struct DecodingFixture : ViewFixture {
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::unique_ptr<PBSkiaRawEditView> makeDecodingView(const std::string& path) {
        auto view = std::make_unique<PBSkiaRawEditView>(path, std::nullopt, backend);
        view->resize(1400, 900);
        view->show();
        return view;
    }
};

QRgb pixel(const QImage& frame, int x, int y) { return frame.pixel(x, y) | 0xff000000u; }

// The frame's pixel at fractions (fx, fy) of the shown image, as last rendered.
QRgb pixelOfImage(PBSkiaRawEditView& view, double fx, double fy) {
    const auto& s = view.drawState();
    const PBRawRect dst = view.imageRectInPreview(view.currentLayout().previewRect, s.shownW, s.shownH);
    const double k = view.frame().devicePixelRatio();
    return pixel(view.frame(), int((dst.left + dst.width() * fx) * k), int((dst.top + dst.height() * fy) * k));
}

// The decoded ramp at (fx, fy) through the neutral develop, on the 8-bit scale.
void expectDevelopedRamp(QRgb c, double fx, double fy, int tolerance = 14) {
    EXPECT_NEAR(qRed(c), test::srgbEncoded16(fx) / 257, tolerance);
    EXPECT_NEAR(qGreen(c), test::srgbEncoded16(0.05) / 257, tolerance);
    EXPECT_NEAR(qBlue(c), test::srgbEncoded16(fy) / 257, tolerance);
}

TEST_F(DecodingFixture, EachRoadEndsInItsStatus) {
    backend->files["/ok.dng"] = {};
    backend->files["/halfonly.dng"] = {true, false};
    backend->files["/image.tif"] = {false, false, true};
    const struct {
        const char* path;
        const char* status;
        bool fullRes;
    } cases[] = {
        {"/ok.dng", "", true},
        {"/halfonly.dng", "Full-res not available", false},
        {"/image.tif", "", true},
        {"/unknown.bin", "Unsupported format", false},
    };
    for (const auto& c : cases) {
        auto view = makeDecodingView(c.path);
        EXPECT_EQ(view->status(), "Opening…");
        platform::MainQueue::drain();
        EXPECT_EQ(view->status(), c.status) << c.path;
        EXPECT_EQ(view->workingImages().haveFullRes, c.fullRes) << c.path;
    }
}

TEST_F(DecodingFixture, LoadingAnotherFileDropsTheFirstFilesResults) {
    backend->files["/first.dng"] = {true, true, false, 60, 40, "First"};
    backend->files["/second.dng"] = {true, true, false, 80, 50, "Second"};
    backend->hold("/first.dng");
    auto view = makeDecodingView("/first.dng");
    backend->waitUntilHeld();
    const auto generation = view->decodeGeneration();
    view->setAdjustmentValues(std::vector<float>{2.0f});
    view->loadURL("/second.dng");
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    EXPECT_EQ(view->status(), "Opening…");
    EXPECT_FLOAT_EQ(view->adjustmentValues()[0], 0.0f);
    backend->release();
    platform::MainQueue::drain();
    EXPECT_EQ(view->workingImages().imageWidth, 80);
    EXPECT_EQ(view->workingImages().cameraLine, "Second");
    EXPECT_EQ(view->status(), "");
    // The same file again changes nothing.
    view->loadURL("/second.dng", std::filesystem::path("/cache/preview.heic"));
    EXPECT_EQ(view->decodeGeneration(), generation + 1);
    EXPECT_FALSE(view->previewSourceURL());
}

TEST_F(DecodingFixture, AViewDestroyedWhileDecodingLetsTheDecodeFinishUnseen) {
    backend->files["/a.dng"] = {};
    backend->hold("/a.dng");
    auto view = makeDecodingView("/a.dng");
    backend->waitUntilHeld();
    view.reset();
    backend->release();
    platform::MainQueue::drain();
    const auto calls = backend->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "full /a.dng"), 0);
}

TEST_F(DecodingFixture, TheFrameShowsTheDevelopedImageAndThePanel) {
    backend->files["/a.dng"] = {true, true, false, 600, 400, "Fake Cam"};
    auto view = makeDecodingView("/a.dng");
    platform::MainQueue::drain();
    view->renderNow();
    const QImage& frame = view->frame();
    ASSERT_EQ(frame.width(), 1400);
    EXPECT_EQ(pixel(frame, 5, 5), 0xff121212u);         // preview background
    const QRgb image = pixelOfImage(*view, 0.3, 0.7);
    expectDevelopedRamp(image, 0.3, 0.7);
    EXPECT_EQ(pixel(frame, 1120, 300), 0xff303030u);     // the panel's left separator
    EXPECT_EQ(pixel(frame, 1300, 55), 0xff303030u);      // the header's bottom line
    EXPECT_EQ(pixel(frame, 1290, 77), 0xffe8e8e8u);      // Exposure knob at its default
    EXPECT_EQ(pixel(frame, 1147, 610), 0xffffcc00u);     // "Preserve highlights" is on
    EXPECT_EQ(pixel(frame, 1143, 662), 0xff3a3a3au);     // "Film simulation" is off
    EXPECT_EQ(pixel(frame, 1312, 860), 0xffffcc00u);     // the primary "Save" button
    EXPECT_EQ(pixel(frame, 1140, 820), 0xff303030u);     // "Save TIFF", enabled
    EXPECT_EQ(pixel(frame, 1125, 850), 0xff1c1c1cu);     // footer background
    EXPECT_LT(qRed(pixel(frame, 20, 875)), 10);          // the status box over the preview

    // A changed slider moves its knob and its value turns accent.
    view->setSliderValue(0, 2.5f);
    view->renderNow();
    EXPECT_EQ(pixel(view->frame(), 1290, 77), 0xffffcc00u);  // the span from default to value
    EXPECT_GT(qRed(pixelOfImage(*view, 0.3, 0.7)), qRed(image));
}

TEST_F(DecodingFixture, ChangingTheProfileDropsTheProfileSurface) {
    backend->files["/a.dng"] = {true, true, false, 600, 400};
    auto view = makeDecodingView("/a.dng");
    view->setColorProfileNames({"sRGB (default)", "Other"}, {"", ""});
    platform::MainQueue::drain();
    view->renderNow();
    ASSERT_GT(view->previewDevelopedPixels(), 0) << "the developed preview is kept for redraws";
    const auto drops = view->profileSurfaceDrops();
    const auto developed = view->previewDevelopCount();
    view->selectProfileIndex(1);
    EXPECT_EQ(view->profileSurfaceDrops(), drops + 1);
    EXPECT_EQ(view->previewDevelopedPixels(), 0) << "pixels made for the old profile are gone";
    view->renderNow();
    EXPECT_EQ(view->previewDevelopCount(), developed + 1);
}

TEST_F(DecodingFixture, PanelOnlyRedrawsDoNotDevelopAgain) {
    backend->files["/a.dng"] = {true, true, false, 600, 400};
    auto view = makeDecodingView("/a.dng");
    platform::MainQueue::drain();
    view->renderNow();
    const auto developed = view->previewDevelopCount();
    EXPECT_GE(developed, 1u);
    view->setPressedButton(3);
    platform::MainQueue::drain();
    view->showTransientStatus(std::string("Copied"));
    platform::MainQueue::drain();
    view->setAppliedPresetName(std::string("Warm"));
    platform::MainQueue::drain();
    EXPECT_EQ(view->previewDevelopCount(), developed);
    view->setSliderValue(3, 20);
    platform::MainQueue::drain();
    EXPECT_EQ(view->previewDevelopCount(), developed + 1);
}

// A frame that develops the preview tells the program that the window computes frames (its
// background work gives way meanwhile); a frame that only redraws the panel does not.
TEST_F(DecodingFixture, OnlyFramesThatDevelopCountAsTheWindowsFrameWork) {
    test::ManualClockScope clock;
    backend->files["/a.dng"] = {true, true, false, 600, 400};
    auto view = makeDecodingView("/a.dng");
    platform::MainQueue::drain();
    view->renderNow();
    clock.clock().advance(platform::Duration(platform::windowFrameWorkLinger));
    view->setPressedButton(3);
    platform::MainQueue::drain();
    EXPECT_FALSE(platform::windowFrameWorkUnderWay());
    view->setSliderValue(3, 20);
    platform::MainQueue::drain();
    EXPECT_TRUE(platform::windowFrameWorkUnderWay());
}

TEST_F(DecodingFixture, TurningTheCropZoomedInDevelopsOnlyWhatShows) {
    backend->files["/a.dng"] = {true, true, false, 600, 400};
    auto view = makeDecodingView("/a.dng");
    platform::MainQueue::drain();
    const PBRawLayout layout = view->currentLayout();
    const PBRawRect p = layout.previewRect;
    const double k = view->backingScale();
    const float cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
    const double visible = double(p.width()) * p.height() * k * k;
    // At 16× the image is over 16,384 points wide.
    for (const float zoom : {4.0f, 16.0f}) {
        SCOPED_TRACE(zoom);
        view->setZoomAndPan(zoom, 0, 0);
        view->armTool("crop");
        view->beginCropRotationAt(cx + 300, cy, layout);
        view->updateCropRotationTo(cx + 300, cy + 60, layout);
        ASSERT_TRUE(view->cropRotating());
        view->renderNow();
        // The bounding box of the visible part turned back is at most twice its area.
        EXPECT_GT(view->previewDevelopedPixels(), 0);
        EXPECT_LE(double(view->previewDevelopedPixels()), 2 * visible);
        // Off the centre, where the turning frame draws its guide lines; zoomed in, that is
        // still about the middle of the ramp.
        expectDevelopedRamp(pixel(view->frame(), int((cx + 37) * k), int((cy + 23) * k)), 0.5, 0.5);
        view->armTool("pan");
    }
}

// The slope of the red-over-blue edge across the middle half of the shown image, in the
// view's y-down points (positive: the right side lower, a clockwise turn); NaN when the
// edge is not found.
double redBlueEdgeSlope(const QImage& frame, const PBRawRect& dst) {
    const double k = frame.devicePixelRatio();
    const auto edgeAt = [&](double x) {
        for (double y = dst.top + dst.height() * 0.1; y < dst.bottom - dst.height() * 0.1; y += 0.5) {
            const QRgb c = frame.pixel(int(x * k), int(y * k));
            if (qBlue(c) > qRed(c) + 40) return y;
        }
        return std::nan("");
    };
    const double x0 = dst.left + dst.width() * 0.25, x1 = dst.left + dst.width() * 0.75;
    return (edgeAt(x1) - edgeAt(x0)) / (x1 - x0);
}

std::vector<std::uint8_t> redOverBlueJPEG(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 20));
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(20, 40, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return {bytes.begin(), bytes.end()};
}

// Whatever the preview shows when an angle is set (the embedded preview, a half-size
// raster with no full size to come, or the full raster while its re-derivation runs), the
// picture turns at once, and the refined image that follows shows the same turn.
TEST_F(DecodingFixture, AStraightenAngleTurnsThePreviewAtOnce) {
    const double tan8 = std::tan(8 * M_PI / 180), tanMinus5 = std::tan(-5 * M_PI / 180);
    test::FakeRawDecodeBackend::File file{true, true, false, 600, 400};
    file.redOverBlue = true;
    file.previewJPEG = redOverBlueJPEG(150, 100);
    ASSERT_FALSE(file.previewJPEG.empty());
    backend->files["/a.dng"] = file;
    file.full = false;
    backend->files["/halfonly.dng"] = file;
    const auto slope = [](PBSkiaRawEditView& view) {
        view.renderNow();
        const auto& s = view.drawState();
        return redBlueEdgeSlope(view.frame(), view.imageRectInPreview(view.currentLayout().previewRect, s.shownW,
                                                                      s.shownH));
    };

    // Only the embedded preview is there: the half-size decode is held.
    backend->hold("/a.dng");
    auto view = makeDecodingView("/a.dng");
    backend->waitUntilHeld();
    platform::MainQueue::runPending();
    ASSERT_TRUE(view->workingImages().embedded);
    ASSERT_FALSE(view->workingImages().displayImage);
    EXPECT_NEAR(slope(*view), 0, 0.01) << "level before any angle";
    view->setStraightenDeg(8);
    platform::MainQueue::runPending();
    EXPECT_NEAR(slope(*view), tan8, 0.02) << "the embedded preview turns";
    backend->release();
    platform::MainQueue::drain();
    ASSERT_TRUE(view->workingImages().fullOriginal);
    EXPECT_NEAR(slope(*view), tan8, 0.02) << "the raster arrives turned once, not twice";

    // The full raster while the re-derivation for a new angle waits on the decode queue.
    {
        test::QueueHold busy(view->decodeQueue());
        view->setStraightenDeg(-5);
        platform::MainQueue::runPending();
        EXPECT_NEAR(slope(*view), tanMinus5, 0.02) << "the old raster turns to the new angle";
    }
    platform::MainQueue::drain();
    EXPECT_NEAR(slope(*view), tanMinus5, 0.02) << "the re-derived raster";

    // A half-size raster with no full size to follow.
    auto half = makeDecodingView("/halfonly.dng");
    platform::MainQueue::drain();
    ASSERT_TRUE(half->workingImages().displayImage);
    ASSERT_FALSE(half->workingImages().fullOriginal);
    half->setStraightenDeg(8);
    platform::MainQueue::drain();
    EXPECT_NEAR(slope(*half), tan8, 0.02);
}

TEST_F(DecodingFixture, APreviewThatCannotBeDevelopedIsShownUndeveloped) {
    backend->files["/a.dng"] = {true, true, false, 600, 400};
    auto view = makeDecodingView("/a.dng");
    platform::MainQueue::drain();
    view->previewDeveloper().setMaxRegionSide(8);
    view->renderNow();
    EXPECT_EQ(view->previewDevelopedPixels(), 0);
    // The linear ramp as it is, not the frame's dark backing.
    const QRgb c = pixelOfImage(*view, 0.3, 0.7);
    EXPECT_NEAR(qRed(c), 0.3 * 255, 8);
    EXPECT_NEAR(qGreen(c), 0.05 * 255, 8);
    EXPECT_NEAR(qBlue(c), 0.7 * 255, 8);
}

// The largest real camera file of the fixtures, through the real decode bridge. With
// VANTREL_RAW_SCREENSHOT set, the window is saved there.
TEST_F(ViewFixture, ARealDNGOpensAtFullSize) {
    const std::filesystem::path dng = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    auto view = makeView(dng);
    // The scope view and the tone-curve widget over the panel, fed as the editor window does.
    PBScopeNanoVGView* scope = nullptr;
    PBCurveNanoVGView* curve = nullptr;
    auto place = [&] {
        const auto s = view->scopeFrame();
        const auto c = view->curveFrame();
        if (scope) scope->setGeometry(int(s.x), int(s.y), int(s.width), int(s.height));
        if (curve) curve->setGeometry(int(c.x), int(c.y), int(c.width), int(c.height));
    };
    view->onScopeFrameChanged = place;
    view->onCurveFrameChanged = place;
    view->onScopeHistogram = [&](std::shared_ptr<const std::vector<std::uint8_t>> bytes, int count) {
        if (scope) scope->updateHistogram(bytes ? bytes->data() : nullptr, count, count);
    };
    view->onCurveHistograms = [&](const std::array<float, 64>& before, const std::array<float, 64>& after) {
        if (curve) curve->updateHistogram(before.data(), after.data());
    };
    scope = new PBScopeNanoVGView(QRect(), view.get());
    curve = new PBCurveNanoVGView(QRect(), view.get());
    scope->show();
    curve->show();
    view->setScopeSlotEnabled(true);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "");
    // The decoder's active area of the 4310 × 2868 sensor.
    EXPECT_EQ(view->workingImages().imageWidth, 4294);
    EXPECT_EQ(view->workingImages().imageHeight, 2852);
    EXPECT_TRUE(view->workingImages().haveFullRes);
    std::cerr << "camera line: " << view->workingImages().cameraLine << "\n";
    view->setAdjustmentValues(std::vector<float>{0.3f, 10, 0, 15});
    view->setAppliedPresetName(std::string("Warm afternoon"));
    const float curvePoints[] = {0, 0, 0.25f, 0.2f, 0.75f, 0.82f, 1, 1};
    view->setToneCurvePoints(curvePoints, 4);
    curve->setCurvePoints(curvePoints, 4);
    // Scrolled so the curve widget sits inside the panel's viewport.
    view->model().panelScroll = 260;
    view->clampPanelScroll();
    place();
    // The scope job now rather than after its coalescing delay; the drain waits for it.
    view->runScopeUpdate();
    platform::MainQueue::drain();
    EXPECT_TRUE(scope->haveHistogram());
    EXPECT_TRUE(curve->haveBefore());
    platform::MainQueue::drain();
    if (const char* out = std::getenv("VANTREL_RAW_SCREENSHOT")) view->grab().save(out);
    const QRgb centre = pixel(view->frame(), 560, 450);
    EXPECT_NE(centre, 0xff121212u);
}

// A photo that already has a crop, in crop mode: the frame is sized for the uncropped photo
// and must show the uncropped photo, not the cropped one stretched over it.
TEST_F(ViewFixture, CropModeShowsTheUncroppedPhotoAtItsOwnProportions) {
    const std::filesystem::path dng = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    auto view = makeView(dng);
    platform::MainQueue::drain();
    ASSERT_EQ(view->status(), "");
    const PBRawLayout layout = view->currentLayout();
    const TextureRef whole = view->workingImages().displayImage;
    ASSERT_TRUE(whole);
    const PBRawRect dst = view->imageRectInPreview(layout.previewRect, whole->width(), whole->height());
    view->renderNow();
    const QImage before = view->frame().copy();

    view->setCrop(0.5f, 0, 1, 1);
    platform::MainQueue::drain();
    view->armTool("crop");
    platform::MainQueue::drain();
    ASSERT_TRUE(view->cropOverlayReady()) << "the uncropped preview arrived";
    view->renderNow();
    const QImage& after = view->frame();
    const double k = after.devicePixelRatio();

    // Inside the kept right half the picture is where it was before the crop (a few points
    // may fall on the overlay's lines).
    int same = 0, total = 0;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const double x = dst.left + dst.width() * (0.53 + 0.037 * i);
            const double y = dst.top + dst.height() * (0.04 + 0.078 * j);
            const QRgb a = pixel(before, int(x * k), int(y * k));
            const QRgb b = pixel(after, int(x * k), int(y * k));
            ++total;
            if (std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
                std::abs(qBlue(a) - qBlue(b)) <= 6)
                ++same;
        }
    }
    EXPECT_GE(same, total * 9 / 10) << same << " of " << total << " points unchanged";
}

}  // namespace
}  // namespace vt
