// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/WindowFrameWork.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/OrientationProvider.h"
#include "Platform/UI/SystemFont.h"
#include "SkiaRaw/Render/PreviewGeometry.h"
#include "SkiaRaw/UI/PBRawAXElement.h"
#include "SkiaRaw/UI/PBRawPanelPainter.h"
#include "SkiaRaw/UI/PanelText.h"
#include "Metadata/Sidecar/SidecarDropFile.h"
#include "SkiaRaw/UI/ScreenDisplayLayer.h"
#include "Utils/Logging/Log.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace vt {

namespace {

// The layer's background: the grey every frame starts from.
const QColor kBackground = QColor::fromRgbF(0.07f, 0.07f, 0.07f, 1.0f);
// The size the typeface is loaded at. Text asks pbPanelFont for a size of its own, such as 12 for
// the status box and 13 for the preset label.
constexpr double kTypefaceSize = 12;

}  // namespace

PBSkiaRawEditView::PBSkiaRawEditView(const std::filesystem::path& url,
                                     const std::optional<std::filesystem::path>& previewSource, QWidget* parent)
    : PBSkiaRawEditView(url, previewSource, nullptr, parent) {}

PBSkiaRawEditView::PBSkiaRawEditView(const std::filesystem::path& url,
                                     const std::optional<std::filesystem::path>& previewSource,
                                     std::shared_ptr<RawDecodeBackend> decoders, QWidget* parent)
    : PBSkiaRawEditView(kClassName, url, previewSource, std::move(decoders), RawDecodeEngine::bridge, parent) {}

// The constructor the other two end in. The model gets its hooks while film_ and surface_ do not
// exist yet, so a hook that can fire that early has to test for them. Decoding starts after the
// queues, the scope updater, the film engine and the surface are in place, because its results
// reach all of them through the scope update and the next frame.
PBSkiaRawEditView::PBSkiaRawEditView(const char* className, const std::filesystem::path& url,
                                     const std::optional<std::filesystem::path>& previewSource,
                                     std::shared_ptr<RawDecodeBackend> decoders, RawDecodeEngine engine,
                                     QWidget* parent)
    : QWidget(parent),
      className_(className),
      url_(url),
      previewSourceURL_(previewSource),
      model_(className, makeHooks()),
      decoder_(platform::DispatchQueue::serial("plumbrook.rawedit.decode"), std::move(decoders), engine) {
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel comes from the frame bitmap: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Without tracking, Qt sends move events just while a button is held, so hovering would go
    // unnoticed.
    setMouseTracking(true);

    // Scope and film work have a serial queue apart from the decoder's. Jobs of one kind run in
    // order, and a long decode does not hold up the scopes.
    scopeQueue_ = platform::DispatchQueue::serial("plumbrook.rawedit.scope");
    ofxQueue_ = platform::DispatchQueue::serial("plumbrook.rawedit.ofx", platform::QoS::utility);
    scopeUpdater_ = std::make_unique<RawScopeUpdater>(scopeQueue_, makeScopeHooks());
    film_ = std::make_unique<RawFilmEngine>(className_, ofxQueue_, makeFilmHooks());

    setupSurface();
    typeface_ = platform::systemFont(kTypefaceSize);
    updateDrawableSize();
    startDecoding();
    setAcceptDrops(true);
    pbInstallRawEditAccessibility();
}

// The filter sits on the top-level window, not on this view. The pointer is tested first because
// the view may not have been in a window, or the window may have gone already.
PBSkiaRawEditView::~PBSkiaRawEditView() {
    if (observedWindow_) observedWindow_->removeEventFilter(this);
}

// Builds the model's way back into the view. The callbacks hold a bare this, so they must not be
// called once the view is gone; the model is a member, which ties the two lifetimes together.
RawEditHooks PBSkiaRawEditView::makeHooks() {
    RawEditHooks hooks;
    hooks.setNeedsRender = [this] { setNeedsRender(); };
    hooks.scheduleScopeUpdate = [this] { scheduleScopeUpdate(); };
    // The model may call these while the view is being built, before the engine exists.
    hooks.ofxTouchInteractive = [this] {
        if (film_) film_->touchInteractive();
    };
    hooks.ofxSettle = [this] {
        if (film_) film_->settle();
    };
    hooks.resetFilmEngine = [this] {
        if (film_) film_->reset();
    };
    hooks.adjustmentsChanged = [this] { pbHostAdjustmentsChanged(); };
    hooks.dropProfileSurface = [this] { dropProfileSurface(); };
    hooks.restartDecoding = [this] { restartDecoding(); };
    hooks.resetCropAndStraighten = [this] { resetCropAndStraighten(); };
    hooks.geometry = [this] {
        return std::array<float, 5>{images_.straightenDeg, images_.cropL, images_.cropT, images_.cropR, images_.cropB};
    };
    // Takes the order that the geometry hook returns: g[0] is the angle, g[1] to g[4] are left,
    // top, right and bottom. Change both hooks together, or a stored geometry comes back with its
    // sides swapped. Crop mode is cancelled before the new values are set.
    hooks.setGeometry = [this](const std::array<float, 5>& g) {
        cancelCropMode();
        setStraightenDeg(g[0]);
        setCrop(g[1], g[2], g[3], g[4]);
    };
    // The provider is asked at the time of the call, so one that is set after construction still
    // counts. Null means there is no undo manager.
    hooks.undoManager = [this]() -> std::shared_ptr<platform::UndoManager> {
        return undoManagerProvider_ ? undoManagerProvider_() : nullptr;
    };
    return hooks;
}

void PBSkiaRawEditView::setupSurface() {
    // The depth is looked up when the layer asks for it, so the answer follows the view to another
    // screen. A view without a screen takes the primary one, and 0 stands for no screen at all.
    layer_ = std::make_unique<ScreenDisplayLayer>([this] {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        return s ? s->depth() : 0;
    });
    RawDisplaySurface::Hooks hooks;
    // Frames are drawn on this thread, so nothing is in flight when the format changes; the
    // next frame is made in the new format.
    hooks.frameFormatWillChange = [this] {
        frame_ = QImage();
        dropProfileSurface();
    };
    hooks.setNeedsRender = [this] { setNeedsRender(); };
    hooks.updateDrawableSize = [this] { updateDrawableSize(); };
    hooks.log = [](const std::string& line) { VT_LOG(line); };
    surface_ = std::make_unique<RawDisplaySurface>(className_, layer_.get(), std::move(hooks));
    surface_->setUp();
}

// Picks the preview source over the RAW file when there is one, then wires the decoder's results
// to the install methods. Quick results come through embedded and halfSize, the final one through
// fullSize or fallback. An empty path leaves a status text and starts nothing.
void PBSkiaRawEditView::startDecoding() {
    const std::filesystem::path& file = previewSourceURL_ ? *previewSourceURL_ : url_;
    if (file.empty()) {
        model_.setStatus("Invalid file");
        return;
    }
    // A cached preview is already upright; the RAW file takes the sidecar's orientation.
    const std::string urlPath = url_.string();
    images_.xmpOrientation = previewSourceURL_ ? 1 : pbOrientationForPath(&urlPath);

    RawDecodePipeline::Sink sink;
    // An embedded preview that is not linear can still be shown, but it does not feed the scopes
    // or the highlight mask, which are built from linear pixels.
    sink.embedded = [this](TextureRef image, bool linear) {
        if (images_.adoptEmbedded(image, linear) && linear) adoptScopeSource(image);
        setNeedsRender();
    };
    sink.status = [this](const std::string& text) { model_.setStatus(text); };
    sink.halfSize = [this](DecodedRaster raster) { installDecodedHalf(std::move(raster)); };
    sink.fullSize = [this](DecodedRaster raster) { installDecodedFull(std::move(raster)); };
    sink.fallback = [this](DecodedRaster raster) { installFallback(std::move(raster)); };
    sink.log = [](const std::string& line) { VT_LOG(line); };
    // The denoise setting is read here, once for the run. A later change reaches the decoder
    // through restartDecoding.
    decoder_.start(file.string(), model_.denoise(), alive_, std::move(sink));
}

void PBSkiaRawEditView::restartDecoding() {
    // The generation moves on before the new run starts, so that results of the earlier run can be
    // told from those of this one.
    decoder_.advanceGeneration();
    // The rasters of the old settings stay on screen until the new ones arrive, but a save,
    // snapshot or film bake made meanwhile must not take their pixels.
    images_.retireFullSize();
    model_.setStatus(decoder_.texts().preview);
    startDecoding();
}

void PBSkiaRawEditView::installDecodedHalf(DecodedRaster raster) {
    // A half-size decode that comes after the full size has nothing to add.
    if (images_.haveFullRes) return;
    adoptRaster(std::move(raster.image), raster.width, raster.height, false, raster.cameraLine);
    model_.setStatus(decoder_.texts().fullResPending);
}

void PBSkiaRawEditView::installDecodedFull(DecodedRaster raster) {
    adoptRaster(std::move(raster.image), raster.width, raster.height, true, raster.cameraLine);
    // Only the decode's own progress goes: a save that waited for these pixels may have told
    // its result first.
    const std::string& shown = model_.status();
    if (shown == "Opening…" || shown == decoder_.texts().preview || shown == decoder_.texts().fullResPending ||
        shown == "Still decoding…")
        model_.setStatus("");
}

// Ends a run whose normal decode gave no full-size raster. A raster with an image is installed as
// full size. With none, the text depends on what is on screen: if a display image exists, just the
// full resolution is missing; otherwise the file counts as unsupported.
void PBSkiaRawEditView::installFallback(DecodedRaster raster) {
    if (raster.image) {
        installDecodedFull(std::move(raster));
        return;
    }
    model_.setStatus(images_.displayImage ? decoder_.texts().fullResUnavailable : decoder_.texts().unsupported);
}

// Common end of the half-size and full-size paths. images_ stores the raster and returns the
// working image derived from it; null leaves the scopes and the screen as they are.
void PBSkiaRawEditView::adoptRaster(TextureRef image, int width, int height, bool full, const std::string& camera) {
    TextureRef working = images_.adoptRaster(std::move(image), width, height, full, camera);
    if (!working) return;
    // Crop mode frames a stored crop on the first raster there is, and on a better one later.
    if (tools_.cropMode) ensureUncroppedPreview();
    adoptScopeSource(working);
    setNeedsRender();
}

void PBSkiaRawEditView::adoptScopeSource(const TextureRef& image) {
    if (!image) return;
    // The scopes work on a reduced copy, and the highlight mask is built from that same copy.
    // Replace the two together: drawDevelopedPreview hands the mask to the developer along with
    // the photo, so an old mask would describe another picture.
    model_.scopeSource = pbDownscaleToLongEdge(image, RawWorkingImages::kScopeLongEdge);
    highlightMask_ = pbHighlightBaseMask(model_.scopeSource);
    scheduleScopeUpdate();
}

// Switches the view to another photo. An empty path, a running save, or the path already open
// leaves everything as it is; the last holds even when previewSource differs. Otherwise state is
// cleared from the images outwards, and decoding starts last, so that no early result lands in
// state about to be reset.
void PBSkiaRawEditView::loadURL(const std::filesystem::path& url,
                                const std::optional<std::filesystem::path>& previewSource) {
    if (url.empty()) return;
    if (model_.statusLine().saving()) {
        model_.setStatus("Saving…");
        return;
    }
    if (url == url_) return;
    previewSourceURL_ = previewSource;
    // Comes before any state is cleared, so a result of the old photo that arrives later belongs
    // to a past generation.
    decoder_.advanceGeneration();
    url_ = url;

    images_.reset();
    model_.scopeSource.reset();
    highlightMask_.reset();
    // A null histogram with count 0 tells the host to take down the old photo's curve while the
    // new one is being opened.
    if (model_.scopeSlotEnabled) pbHostDeliverScopeHistogram(nullptr, 0);

    // From here on, state tied to the old picture is dropped: the camera, a drag in progress, crop
    // and straighten modes, and the line being drawn. Left alone, a drag begun on one photo would
    // go on editing the next. For dragIndex_ and cropHandle_ the idle value is -1, for
    // pressedButton_ it is 0.
    camera_.zoom = 1;
    camera_.panX = camera_.panY = 0;
    camera_.scrubActive = camera_.scrubMoved = false;
    dragIndex_ = -1;
    tools_.cropMode = tools_.straightenMode = false;
    lineActive_ = false;
    cropHandle_ = -1;
    cropRotating_ = cropRotHold_ = false;
    cropRotDelta_ = 0;
    dragCrop_ = {};
    pressedButton_ = 0;
    model_.profiles().closeProfileDropdown();

    model_.resetForNewImage();
    model_.colors().resetAll();
    // Bakes of the old image still running are dropped by the generation check.
    film_->reset();
    // The developer keeps a region of developed pixels between frames; it belongs to the old photo
    // and goes with it.
    previewDeveloper_.clear();

    model_.setStatus("Opening…");
    notifyToolChanged();
    startDecoding();
}

// ---- display surface

void PBSkiaRawEditView::dropProfileSurface() {
    // The profiled pixels live in the developer's kept region: it goes with the profile.
    previewDeveloper_.clear();
    ++profileSurfaceDrops_;
}

// A widget has no window handle until its native window exists. Before that the window's scale is
// passed as 0 with hasWindow false, and the primary screen's ratio is there to fall back on.
double PBSkiaRawEditView::backingScale() const {
    const QWidget* top = window();
    const bool hasWindow = top && top->windowHandle() != nullptr;
    const double windowScale = hasWindow ? top->windowHandle()->devicePixelRatio() : 0;
    const QScreen* primary = QGuiApplication::primaryScreen();
    return RawDisplaySurface::backingScale(windowScale, primary ? primary->devicePixelRatio() : 0, hasWindow);
}

// Records the size and leaves frame_ alone. The next beginFrame sees the mismatch and makes a new
// bitmap, so callers such as resizeEvent ask for a frame themselves.
void PBSkiaRawEditView::updateDrawableSize() {
    const RawDrawableSize size = RawDisplaySurface::drawableSize(width(), height(), backingScale());
    if (size == drawableSize_) return;
    drawableSize_ = size;
}

// Returns the bitmap to draw on, cleared to the background. The old one is reused while size and
// format match, which spares an allocation per frame. Its format must follow the surface's
// deep-colour state: half-float pixels when it is active, 8-bit ones otherwise.
QImage& PBSkiaRawEditView::beginFrame() {
    const QImage::Format format = surface_->isDeepColorActive() ? QImage::Format_RGBA16FPx4_Premultiplied
                                                                : QImage::Format_ARGB32_Premultiplied;
    if (frame_.isNull() || frame_.width() != drawableSize_.width || frame_.height() != drawableSize_.height ||
        frame_.format() != format)
        frame_ = QImage(drawableSize_.width, drawableSize_.height, format);
    // With the ratio set, a painter on this bitmap works in view points rather than device pixels.
    // At a ratio of 2, a line at x = 100 lands on pixel column 200.
    frame_.setDevicePixelRatio(backingScale());
    // 72 dots per inch: a font's point size is then its size in view points.
    frame_.setDotsPerMeterX(2835);
    // 72 dots per inch divided by 0.0254 metres per inch is 2834.6 dots per metre, rounded to
    // 2835. headerPresetRectForLayout sets the same figure on its probe, and text measured there
    // matches text drawn here just as long as the two agree.
    frame_.setDotsPerMeterY(2835);
    frame_.fill(kBackground);
    return frame_;
}

// Asks Qt for a paint event; the pixels reach the window later, in paintEvent.
void PBSkiaRawEditView::presentFrame() { update(); }

void PBSkiaRawEditView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget is marked as painting all of itself, so even without a frame the whole area must
    // be filled. Otherwise old window contents could show through.
    if (frame_.isNull()) {
        painter.fillRect(rect(), kBackground);
        return;
    }
    // Copies the finished frame and draws nothing new. Right after a resize frame_ still has the
    // old size; stretching it over the widget fills the gap until renderNow makes one that fits.
    painter.drawImage(QRectF(rect()), frame_, QRectF(frame_.rect()));
}

// ---- frames

void PBSkiaRawEditView::setNeedsRender() {
    // Many requests in one turn of the event loop become one frame: the first queues the block,
    // and the others find the flag set and return.
    if (renderScheduled_) return;
    renderScheduled_ = true;
    QPointer<PBSkiaRawEditView> weak(this);
    platform::onMain([weak] {
        // The view may be deleted before the block runs, hence the weak pointer. The flag is
        // tested again because a direct call to renderNow in the meantime clears it, and the
        // queued block then has nothing left to do.
        if (weak && weak->renderScheduled_) weak->renderNow();
    });
}

void PBSkiaRawEditView::renderNow() {
    // Cleared before drawing, so a change made while the frame is drawn queues another frame
    // instead of being swallowed.
    renderScheduled_ = false;
    ++renderCount_;
    // A hidden or minimised window draws nothing; showing it again asks for a frame.
    const QWidget* top = window();
    if (!top || !isVisible() || top->isMinimized()) return;
    if (drawableSize_.width < 1 || drawableSize_.height < 1) return;
    QImage& frame = beginFrame();
    {
        // The inner braces end the painter before the frame is presented. A painter still active
        // on the bitmap would get in the way of replacing or reading it.
        QPainter painter(&frame);
        // One layout serves both the preview and the panel, so the two halves of a frame agree on
        // where things are.
        const PBRawLayout layout = currentLayout();
        drawPreviewOn(painter, layout);
        drawPanelOn(painter, layout);
    }
    presentFrame();
}

PBRawRect PBSkiaRawEditView::imageRectInPreview(const PBRawRect& preview, int width, int height) const {
    return pbImageRectInPreview(preview, width, height, camera_.zoom, camera_.panX, camera_.panY);
}

// Stores the values as given, with no limits applied here.
void PBSkiaRawEditView::setZoomAndPan(float zoom, float panX, float panY) {
    camera_.zoom = zoom;
    camera_.panX = panX;
    camera_.panY = panY;
    setNeedsRender();
}

// Code 0 means that no button is pressed. An unchanged code returns early, so pointer moves over
// the same button cost no frame.
void PBSkiaRawEditView::setPressedButton(int code) {
    if (code == pressedButton_) return;
    pressedButton_ = code;
    setNeedsRender();
}

void PBSkiaRawEditView::setDragIndex(int index) {
    if (index == dragIndex_) return;
    dragIndex_ = index;
    setNeedsRender();
}

void PBSkiaRawEditView::setSliderValue(int index, float value) {
    model_.develop().setSlider(index, value);
    setNeedsRender();
}

PBRawRect PBSkiaRawEditView::headerToolRectAtIndex(int index, const PBRawLayout& layout) const {
    return PBRawPanelPainter::headerToolRect(index, layout);
}

PBRawRect PBSkiaRawEditView::headerPresetRectForLayout(const PBRawLayout& layout) const {
    // Measured on a device of the frame's resolution, where a point size is a size in points.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(2835);
    probe.setDotsPerMeterY(2835);
    QPainter painter(&probe);
    return PBRawPanelPainter::headerPresetRect(painter, pbPanelFont(typeface_, 13, painter), headerPresetLabel(),
                                               layout);
}

float PBSkiaRawEditView::valueForSlider(int index, float x, const PBRawLayout& layout) const {
    // The index is checked before it is used on the tracks and the adjustments. An unknown slider
    // gives 0.
    if (index < 0 || index >= kRawLayoutSliderCount) return 0;
    const PBRawRect& track = layout.sliderTracks[static_cast<std::size_t>(index)];
    // With Shift held the pointer moves the value finely from where Shift found it (a press
    // with Shift leaves the value as it is); without, the track maps the pointer directly.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        // Forgets the anchor, so the next press of Shift starts from the value and pointer
        // position of that moment.
        fineSlider_ = -1;
        return pbValueForSlider(index, x, track);
    }
    // The first call with Shift on a slider stores the anchor and changes nothing. With the value
    // at 0.3 and the pointer at x = 200 it returns 0.3; a move to x = 210 is then worked out
    // finely from that pair. Going to another slider makes a new anchor, since the old value
    // belongs to a different control.
    if (fineSlider_ != index) {
        fineSlider_ = index;
        fineAnchorX_ = x;
        fineAnchorValue_ = model_.develop().adjust()[static_cast<std::size_t>(index)];
        return fineAnchorValue_;
    }
    return pbFineValueForSlider(index, fineAnchorValue_, fineAnchorX_, x, track);
}

std::vector<std::string> PBSkiaRawEditView::profileDisplayNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < model_.profiles().count(); ++i) names.push_back(model_.profiles().profileDisplayNameAt(i));
    return names;
}

// Copies what painting needs from the model, the images and the tools into drawState_, so that the
// painters read one plain record. The preview, status and panel steps refresh it first, which lets
// them be called on their own. It uses film_ and surface_ without a test, so it must not run
// before the constructor has made both.
void PBSkiaRawEditView::pbRefreshEditState() {
    PBRawEditState& s = drawState_;
    s.fileName = url_.filename().string();
    s.fileNameIsPreview = previewSourceURL_.has_value();
    s.adjust = model_.develop().adjust();
    s.wheels = model_.colors().wheels();
    s.wheelsEnabled = model_.colors().wheelsEnabled();
    s.hslPoints = model_.colors().hslCurvePoints();
    s.hslOn = model_.colors().hslOn();
    s.hslEnabled = model_.colors().hslEnabled();
    s.preserveHighlights = model_.preserveHighlights();
    s.preserveColors = model_.preserveColors();
    s.printSimulation = model_.printSimulation();
    s.cmykSimulation = model_.cmykSimulation();
    s.denoise = model_.denoise();
    s.cmykDebug = model_.develop().cmykDebug;
    s.lutDomain = model_.colors().lutDomain();
    s.presetName = model_.appliedPresetName().value_or("");
    const auto& lutPath = model_.colors().lutPath();
    // The file name of the LUT's path comes first, then the stored name, then nothing. A path of
    // /luts/warm.cube shows as warm.cube.
    s.lutName = lutPath && !lutPath->empty() ? std::filesystem::path(*lutPath).filename().string()
                                             : model_.colors().lutName().value_or("");
    s.haveLUTImage = model_.colors().lutImage() != nullptr;
    s.lutEnabled = model_.colors().lutEnabled();
    const RawOutputProfiles& profiles = model_.profiles();
    s.profileNames = profiles.names();
    // drawState_ lives on between frames. Without the clear, the list would grow with each refresh
    // and no longer line up with the profile names.
    s.profileBad.clear();
    for (int i = 0; i < profiles.count(); ++i) s.profileBad.push_back(profiles.isBad(i) ? 1 : 0);
    s.profileIndex = profiles.profileIndex();
    s.profileCS = profiles.colorSpace();
    s.profileOpen = profiles.isDropdownOpen();
    s.profileHover = profiles.hoverRow();
    s.profileScroll = profiles.dropdownScroll();
    s.dragIndex = dragIndex_;
    s.pressedButton = pressedButton_;
    s.activeToolID = tools_.activeToolID();
    s.zoom = camera_.zoom;
    s.panX = camera_.panX;
    s.panY = camera_.panY;
    s.cropMode = tools_.cropMode;
    s.cropOverlayReady = cropOverlayReady();
    s.dragCropL = dragCrop_.left;
    s.dragCropT = dragCrop_.top;
    s.dragCropR = dragCrop_.right;
    s.dragCropB = dragCrop_.bottom;
    s.cropRotating = cropRotating_;
    s.cropRotHold = cropRotHold_;
    s.cropRotDelta = cropRotDelta_;
    s.cropRotStartDeg = cropRotStartDeg_;
    s.cropRotationTotalDeg = cropRotationTotalDeg();
    s.straightenDeg = images_.straightenDeg;
    s.shownStraightenDeg = shownStraightenDeg();
    s.lineActive = lineActive_;
    s.lineP1 = {static_cast<float>(lineP1X_), static_cast<float>(lineP1Y_)};
    s.lineP2 = {static_cast<float>(lineP2X_), static_cast<float>(lineP2Y_)};
    // shownMips and drawPreviewOn rely on this choice of image. The width and height below come
    // from it too, so the rectangle on screen fits the pixels that are drawn into it.
    s.shown = shownPreviewImage();
    s.shownW = s.shown ? s.shown->width() : 0;
    s.shownH = s.shown ? s.shown->height() : 0;
    s.status = model_.status();
    s.probePixel = probePixel_;
    s.cameraLine = images_.cameraLine;
    s.saving = model_.statusLine().saving();
    s.saveProgress = saveProgress_;
    s.imageWidth = images_.imageWidth;
    s.imageHeight = images_.imageHeight;
    s.haveFullRaster = images_.fullRaster != nullptr;
    s.fullRasterW = images_.fullRaster ? images_.fullRaster->width() : 0;
    s.fullRasterH = images_.fullRaster ? images_.fullRaster->height() : 0;
    s.deepColorActive = surface_->isDeepColorActive();
    s.edrActive = surface_->isEDRActive();
    s.displayImage = images_.displayImage;
    s.embeddedLinear = images_.embeddedLinear;
    s.backingScale = static_cast<float>(backingScale());
    s.ofxIdentifier = film_->identifier().value_or("");
    s.ofxLabel = film_->label().value_or("");
    s.ofxParamCount = film_->params() ? static_cast<std::int32_t>(film_->params()->size()) : 0;
    s.ofxBusy = film_->busy();
    s.ofxEnabled = film_->enabled();
    s.ofxImage = film_->image();
}

namespace {

QRectF qrect(const PBRawRect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

}  // namespace

void PBSkiaRawEditView::drawDevelopedPreview(QPainter& painter, const PBRawRect& dst, const PBRawRect& clip) {
    // The develop record of this draw, with the anchors its switches ask for measured first.
    if (model_.develop().adjust()[8] < -0.001f) model_.ensureDesatWhiteMax();
    if (model_.printSimulation()) model_.ensurePrintSimBounds();
    PreviewDevelopRequest request;
    request.image = shownMips();
    // The destination and the clip are in view points, and scale tells the developer how many
    // device pixels go to a point.
    request.dst = dst;
    request.clip = clip;
    request.scale = static_cast<float>(backingScale());
    request.values = model_.adjustValues();
    request.preserveHighlights = model_.preserveHighlights();
    request.highlightMask = highlightMask_;
    request.edrHeadroom = surface_->effectiveEDRHeadroom();
    request.profile = model_.profiles().colorSpace();
    request.deepColor = surface_->isDeepColorActive();
    request.screenByteOrder = true;
    // The developer can answer from the region it keeps. Comparing its counter before and after
    // tells a real develop from a reuse, and just the former is noted as work for this window
    // frame.
    const std::uint64_t developsBefore = previewDeveloper_.developCount();
    const PreviewDevelopResult* result = previewDeveloper_.develop(request);
    if (previewDeveloper_.developCount() != developsBefore) platform::noteWindowFrameWork();
    if (!result) {
        // A develop that cannot run still shows the photo, as it is.
        drawUndeveloped(painter, drawState_.shown, dst);
        return;
    }
    // QImage wraps the result's memory without copying it, so the result must stay untouched until
    // drawImage returns. A deep-colour pixel is four 2-byte halves, 8 bytes, so a row of 100
    // pixels takes 800 bytes; in 8-bit it takes 400.
    const QImage image = request.deepColor
                             ? QImage(reinterpret_cast<const uchar*>(result->half.data()), result->width,
                                      result->height, result->width * 8, QImage::Format_RGBX16FPx4)
                             : QImage(result->rgba8.data(), result->width, result->height, result->width * 4,
                                      result->blueFirst ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
    // The result is placed in device pixels and the painter works in points. At k = 2, a region
    // 800 pixels wide that starts at pixel 300 is drawn at point 150, 400 points wide.
    const double k = request.scale;
    painter.drawImage(QRectF(result->left / k, result->top / k, result->width / k, result->height / k), image,
                      QRectF(0, 0, result->width, result->height));
}

// Reads drawState_.shown, so pbRefreshEditState must have run for this frame. The reference
// returned points into a member and holds good until the next call or the next change of images.
const DisplayMipChain& PBSkiaRawEditView::shownMips() {
    // The pixels developed are those of the image the frame was sized for: in crop mode
    // that is the uncropped preview, not the cropped display image.
    const TextureRef& shown = drawState_.shown;
    if (shown && shown == images_.displayImage) {
        shownMips_ = {};  // the uncropped preview's halvings go with crop mode
        return images_.displayMips;
    }
    if (!shown) {
        shownMips_ = {};
    } else if (shownMips_.empty() || shownMips_.base() != shown) {
        shownMips_ = DisplayMipChain(shown);
    }
    return shownMips_;
}

// Draws the texture's own pixels without adjustments. The formats chosen ignore the fourth
// channel, so stray alpha values cannot make the photo see-through.
void PBSkiaRawEditView::drawUndeveloped(QPainter& painter, const TextureRef& image, const PBRawRect& dst) {
    if (!image) return;
    QImage::Format format = QImage::Format_Invalid;
    switch (image->format()) {
    case PixelFormat::rgba8: format = QImage::Format_RGBX8888; break;
    case PixelFormat::rgba16f: format = QImage::Format_RGBX16FPx4; break;
    case PixelFormat::rgba32f: format = QImage::Format_RGBX32FPx4; break;
    }
    // Wraps the texture's memory instead of copying it. The row length comes from the texture
    // because rows may be longer than width times pixel size.
    const QImage pixels(image->data(), image->width(), image->height(), static_cast<qsizetype>(image->rowBytes()),
                        format);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(qrect(dst), pixels);
}

void PBSkiaRawEditView::drawPreviewOn(QPainter& painter, const PBRawLayout& layout) {
    pbRefreshEditState();
    const PBRawRect& p = layout.previewRect;
    painter.fillRect(qrect(p), QColor::fromRgba(0xFF121212));
    painter.save();
    painter.setClipRect(qrect(p), Qt::IntersectClip);
    const PBRawEditState& s = drawState_;
    if (s.shown) {
        const PBRawRect dst = imageRectInPreview(p, s.shownW, s.shownH);
        // Draws a darker edge one point wide around the photo; the photo then covers the rest of
        // this rectangle.
        painter.fillRect(qrect({dst.left - 1, dst.top - 1, dst.right + 1, dst.bottom + 1}), QColor::fromRgba(0xFF080808));
        painter.save();
        // With no turn pending, the area to develop is simply what the preview pane can show.
        PBRawRect developClip = p;
        // A crop rotation turns live; an angle set by other means shows before its images
        // are re-derived, on whatever image is there (even the embedded preview).
        const float targetDeg = s.cropRotating ? s.cropRotationTotalDeg : s.straightenDeg;
        if (const auto rotation = pbPendingTurnPreview(dst, s.shownStraightenDeg, targetDeg)) {
            // The image turns under the fixed frame.
            QPainterPath frame;
            frame.addRect(qrect(dst));
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The clip is set before the transform. Set afterwards, the frame would turn together
            // with the image.
            painter.setClipPath(frame, Qt::IntersectClip);
            QTransform m;
            // Qt applies these steps to a point from the last to the first: the centre moves to
            // the origin, scale and turn act there, and the centre moves back. With the centre at
            // (400, 300), that point becomes (0, 0), stays there, and returns to (400, 300), so
            // the image turns in place.
            m.translate(rotation->cx, rotation->cy);
            m.rotate(rotation->degrees);
            m.scale(rotation->scale, rotation->scale);
            m.translate(-rotation->cx, -rotation->cy);
            painter.setTransform(m, true);
            // Develop only what shows through the frame: the visible part of the frame taken
            // back through the turn. Zoomed in, the whole turned image is many times that.
            const QRectF seen = m.inverted().mapRect(qrect(dst).intersected(qrect(p)));
            developClip = {static_cast<float>(seen.left()), static_cast<float>(seen.top()),
                           static_cast<float>(seen.right()), static_cast<float>(seen.bottom())};
        }
        // A baked film look takes precedence over developing. The developer is used when there is
        // a display image or the embedded preview is linear.
        if (showsBakedFilmLook()) {
            drawBakedFilmLook(painter, dst);
        } else if (s.displayImage || s.embeddedLinear) {
            drawDevelopedPreview(painter, dst, developClip);
        } else {
            // An embedded preview that could not be brought to linear light is shown as it is.
            drawUndeveloped(painter, s.shown, dst);
        }
        painter.restore();
    }
    // The clip to the preview pane ends here, so the status box is drawn without it, upright and
    // over the photo.
    painter.restore();
    drawStatusOn(painter, layout);
}

void PBSkiaRawEditView::drawStatusOn(QPainter& painter, const PBRawLayout& layout) {
    pbRefreshEditState();
    const std::string text = pbStatusBoxText(drawState_);
    // An empty text also leaves out the progress bar, since the bar hangs from the box.
    if (text.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = pbPanelFont(typeface_, 12, painter);
    const PBRawRect& p = layout.previewRect;
    const float width = static_cast<float>(pbTextWidth(painter, font, text));
    // The box is 26 points high and leaves 10 points on either side of the text. A text 80 points
    // wide gives a box of 100, starting 14 points in from the pane's left edge.
    const PBRawRect box{p.left + 14, p.bottom - 40, p.left + 14 + width + 20, p.bottom - 14};
    pbFillRoundRect(painter, box, 5, 0xBE000000);
    pbDrawPanelText(painter, text, font, 0xFFE2E2E2, false, box.left + 10, box.bottom - 8);
    if (drawState_.saving) {
        // Clamped so that the bar cannot run past the box or take a negative width. At 0.5 under a
        // box 100 points wide, the bar is 50 long.
        const float fraction = std::clamp(drawState_.saveProgress, 0.0f, 1.0f);
        pbFillRect(painter, {box.left, box.bottom + 4, box.left + box.width() * fraction, box.bottom + 7}, 0xFFFFCC00);
    }
    painter.restore();
}

void PBSkiaRawEditView::drawPanelOn(QPainter& painter, const PBRawLayout& layout) {
    pbRefreshEditState();
    PBRawPanelInputs inputs;
    inputs.profileDisplayNames = profileDisplayNames();
    inputs.profileDropdown = model_.profiles().profileDropdownRectForLayout(layout);
    inputs.previewImageRect = imageRectInPreview(layout.previewRect, drawState_.shownW, drawState_.shownH);
    // currentLayout tells the layout whether the host has a title for the button; an empty
    // rectangle is how the answer comes back here.
    inputs.hasPrimaryAction = !layout.primaryActionButton.isEmpty();
    PBRawPanelPainter(painter, typeface_, drawState_, layout, inputs).drawPanel();
    // Drawn after the panel, so the scope lies on top of it.
    drawScopeSlotOn(painter, layout);
}

// ---- layout

PBRawLayout PBSkiaRawEditView::currentLayout() {
    // The host is asked for its title on each call, so a title that comes or goes moves the panel
    // without further notice. clampPanelScroll must pass the same three values, or the scroll
    // would be limited for a different layout.
    return model_.layout(static_cast<float>(width()), static_cast<float>(height()),
                         pbHostPrimaryActionTitle().has_value());
}

void PBSkiaRawEditView::clampPanelScroll() {
    model_.clampPanelScroll(static_cast<float>(width()), static_cast<float>(height()),
                            pbHostPrimaryActionTitle().has_value());
}

platform::Rect PBSkiaRawEditView::panelViewportFrame() { return currentLayout().viewportRect.toFrame(); }
platform::Rect PBSkiaRawEditView::curveFrame() { return currentLayout().curveFrame.toFrame(); }
platform::Rect PBSkiaRawEditView::scopeFrame() {
    return model_.scopeSlotEnabled ? currentLayout().scopeRect.toFrame() : platform::Rect{};
}

void PBSkiaRawEditView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDrawableSize();
    // The new height changes how far the panel can scroll, so an offset that was valid before may
    // now lie past the end. It is corrected before the frame is drawn and before the host is told
    // where the scope is.
    clampPanelScroll();
    // X11 has no live-resize phase: every size change renders on the next turn.
    setNeedsRender();
    pbHostScopeFrameChanged();
}

// ---- window bookkeeping

bool PBSkiaRawEditView::event(QEvent* event) {
    // Gestures skip the base class, and the gesture handler's answer is returned as it is.
    if (event->type() == QEvent::NativeGesture) return nativeGesture(static_cast<QNativeGestureEvent*>(event));
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        windowChanged();
        break;
    // Another screen may have another pixel ratio, so the drawable size is worked out again even
    // though the widget's size in points is the same.
    case QEvent::ScreenChangeInternal:
        updateDrawableSize();
        setNeedsRender();
        break;
    default:
        break;
    }
    return handled;
}

void PBSkiaRawEditView::windowChanged() {
    QWidget* top = window();
    // A view that is its own top-level widget without being a window counts as having none.
    if (top == this && !isWindow()) top = nullptr;
    // Show also arrives when nothing has moved. Returning here keeps a mere show from taking the
    // focus or disarming zoom again.
    if (top == observedWindow_.data()) return;
    // The filter leaves the old window before it joins the new one; otherwise events of a window
    // that the view has left would still reach eventFilter.
    if (observedWindow_) observedWindow_->removeEventFilter(this);
    observedWindow_ = top;
    if (top) {
        top->installEventFilter(this);
        disarmZoomMode();
        // On the next turn, once the window has settled; the timer dies with the view.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
    updateDrawableSize();
    setNeedsRender();
}

bool PBSkiaRawEditView::eventFilter(QObject* watched, QEvent* event) {
    // Becoming visible again after being covered or minimised needs a fresh frame.
    if (watched == observedWindow_.data() &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show ||
         event->type() == QEvent::Expose))
        setNeedsRender();
    // The window stopped being key: a held Z or a scrub cannot see its release any more.
    if (watched == observedWindow_.data() && event->type() == QEvent::WindowDeactivate) disarmZoomMode();
    // The filter just listens: the base class answers false, so the window still receives its
    // events.
    return QWidget::eventFilter(watched, event);
}

// ---- sidecar drops

std::optional<std::filesystem::path> PBSkiaRawEditView::sidecarCandidate(const QMimeData* mime) const {
    // Web links and other remote addresses are skipped below, so sidecarFileOfDrop chooses among
    // local files. No result means that the drop is not for this view.
    if (!mime || !mime->hasUrls()) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) files.emplace_back(u.toLocalFile().toStdString());
    return sidecarFileOfDrop(files);
}

void PBSkiaRawEditView::dragEnterEvent(QDragEnterEvent* event) {
    if (onXMPFileDropped && sidecarCandidate(event->mimeData())) {
        // The action is set to copy whatever the source proposes. With a move, the source could
        // delete the user's file after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PBSkiaRawEditView::dropEvent(QDropEvent* event) {
    // The data is examined again on the drop, and the callback is tested again too, since it may
    // have been removed since the drag entered.
    const auto candidate = sidecarCandidate(event->mimeData());
    if (candidate && onXMPFileDropped) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        onXMPFileDropped(*candidate);
    } else {
        event->ignore();
    }
}

// ---- host forwarders

bool PBSkiaRawEditView::hostAnswers(PBCameraRawHostMessage message, std::shared_ptr<PBCameraRawHost>& host) const {
    // Locks the weak host and passes the strong reference out, so the host stays alive while the
    // caller uses it. The reference may be set even when the result is false; callers go by the
    // result.
    host = host_.lock();
    return host && host->answers(message);
}

// The host comes first and the callback second, and not both. False means that nobody took the
// request, so the caller still has to deal with it.
bool PBSkiaRawEditView::pbHostClose() {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::didClose, h)) {
        h->editViewDidClose(*this);
        return true;
    }
    if (onClose) {
        onClose();
        return true;
    }
    return false;
}

// Uses the same test as pbHostNavigate, so a true here means that a step will reach someone.
bool PBSkiaRawEditView::pbHostCanNavigate() {
    std::shared_ptr<PBCameraRawHost> h;
    return hostAnswers(PBCameraRawHostMessage::navigate, h) || static_cast<bool>(onNavigate);
}

void PBSkiaRawEditView::pbHostNavigate(int step) {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::navigate, h)) h->editViewNavigate(*this, step);
    else if (onNavigate) onNavigate(step);
}

// Shared route for messages without arguments: the host's method is called if it answers the
// message, otherwise the callback if one is set. With neither, the message is dropped without a
// sign.
void PBSkiaRawEditView::forward(PBCameraRawHostMessage message, void (PBCameraRawHost::*hostCall)(PBSkiaRawEditView&),
                                const std::function<void()>& block) {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(message, h)) ((*h).*hostCall)(*this);
    else if (block) block();
}

void PBSkiaRawEditView::pbHostAdjustmentsChanged() {
    forward(PBCameraRawHostMessage::adjustmentsChanged, &PBCameraRawHost::editViewAdjustmentsChanged,
            onAdjustmentsChanged);
}
void PBSkiaRawEditView::pbHostOpenColorWheels() {
    forward(PBCameraRawHostMessage::openColorWheels, &PBCameraRawHost::editViewOpenColorWheels, onOpenColorWheels);
}
void PBSkiaRawEditView::pbHostOpenHSLCurves() {
    forward(PBCameraRawHostMessage::openHSLCurves, &PBCameraRawHost::editViewOpenHSLCurves, onOpenHSLCurves);
}
void PBSkiaRawEditView::pbHostChoosePreset() {
    forward(PBCameraRawHostMessage::choosePreset, &PBCameraRawHost::editViewChoosePreset, onChoosePreset);
}
void PBSkiaRawEditView::pbHostChooseLUT() {
    forward(PBCameraRawHostMessage::chooseLUT, &PBCameraRawHost::editViewChooseLUT, onChooseLUT);
}
void PBSkiaRawEditView::pbHostChooseOFX() {
    forward(PBCameraRawHostMessage::chooseOFX, &PBCameraRawHost::editViewChooseOFX, onChooseOFX);
}

bool PBSkiaRawEditView::pbHostOpenOFXParams() {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::openOFXParams, h)) {
        h->editViewOpenOFXParams(*this);
        return true;
    }
    if (onOpenOFXParams) {
        onOpenOFXParams();
        return true;
    }
    return false;
}

void PBSkiaRawEditView::pbHostCurveFrameChanged() {
    std::shared_ptr<PBCameraRawHost> h;
    // The host receives the frame with the call. The callback gets no arguments and has to ask
    // curveFrame() itself.
    if (hostAnswers(PBCameraRawHostMessage::curveFrameChanged, h)) h->editViewCurveFrameChanged(*this, curveFrame());
    else if (onCurveFrameChanged) onCurveFrameChanged();
}

void PBSkiaRawEditView::pbHostScopeFrameChanged() {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::scopeFrameChanged, h)) h->editViewScopeFrameChanged(*this, scopeFrame());
    else if (onScopeFrameChanged) onScopeFrameChanged();
}

std::optional<std::string> PBSkiaRawEditView::pbHostPrimaryActionTitle() {
    std::shared_ptr<PBCameraRawHost> h;
    if (!hostAnswers(PBCameraRawHostMessage::primaryActionTitle, h)) return std::nullopt;
    auto title = h->editViewPrimaryActionTitle(*this);
    // An empty title is treated as none, so the layout does not reserve room for a button without
    // a label.
    if (title && title->empty()) return std::nullopt;
    return title;
}

bool PBSkiaRawEditView::pbHostPrimaryAction() {
    std::shared_ptr<PBCameraRawHost> h;
    if (!hostAnswers(PBCameraRawHostMessage::requestPrimaryAction, h)) return false;
    h->editViewDidRequestPrimaryAction(*this);
    return true;
}

void PBSkiaRawEditView::pbHostToolChanged(const std::string& tool) {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::toolChanged, h)) h->editViewToolChanged(*this, tool);
    else if (onToolChanged) onToolChanged(tool);
}

bool PBSkiaRawEditView::pbHostWantsScopeHistogram() {
    std::shared_ptr<PBCameraRawHost> h;
    return hostAnswers(PBCameraRawHostMessage::scopeHistogram, h) || static_cast<bool>(onScopeHistogram);
}

void PBSkiaRawEditView::pbHostDeliverScopeHistogram(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                    int count) {
    std::shared_ptr<PBCameraRawHost> h;
    // bytes is moved in one of two branches that exclude each other, so it is handed over at most
    // once. It may be null, as it is when loadURL clears the scope.
    if (hostAnswers(PBCameraRawHostMessage::scopeHistogram, h)) h->editViewScopeHistogram(*this, std::move(bytes), count);
    else if (onScopeHistogram) onScopeHistogram(std::move(bytes), count);
}

bool PBSkiaRawEditView::pbHostWantsCurveHistograms() {
    std::shared_ptr<PBCameraRawHost> h;
    return hostAnswers(PBCameraRawHostMessage::curveHistograms, h) || static_cast<bool>(onCurveHistograms);
}

void PBSkiaRawEditView::pbHostDeliverCurveHistograms(const std::array<float, 64>& before,
                                                     const std::array<float, 64>& after) {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::curveHistograms, h)) h->editViewCurveHistograms(*this, before, after);
    else if (onCurveHistograms) onCurveHistograms(before, after);
}

}  // namespace vt
