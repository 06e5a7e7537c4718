// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/SystemFont.h"
#include "SkiaRaw/Model/SidecarDrop.h"
#include "SkiaRaw/UI/ScreenDisplayLayer.h"
#include "Utils/Logging/Log.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace vt {

namespace {

// The layer's background: the grey every frame starts from.
const QColor kBackground = QColor::fromRgbF(0.07f, 0.07f, 0.07f, 1.0f);
constexpr double kTypefaceSize = 12;

}  // namespace

PBSkiaRawEditView::PBSkiaRawEditView(const std::filesystem::path& url,
                                     const std::optional<std::filesystem::path>& previewSource, QWidget* parent)
    : QWidget(parent), url_(url), previewSourceURL_(previewSource), model_(kClassName, makeHooks()) {
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel comes from the frame bitmap: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true);

    decodeQueue_ = platform::DispatchQueue::serial("plumbrook.rawedit.decode");
    scopeQueue_ = platform::DispatchQueue::serial("plumbrook.rawedit.scope");
    ofxQueue_ = platform::DispatchQueue::serial("plumbrook.rawedit.ofx", platform::QoS::utility);

    setupSurface();
    typeface_ = platform::systemFont(kTypefaceSize);
    updateDrawableSize();
    startDecoding();
    setAcceptDrops(true);
}

PBSkiaRawEditView::~PBSkiaRawEditView() {
    if (observedWindow_) observedWindow_->removeEventFilter(this);
}

RawEditHooks PBSkiaRawEditView::makeHooks() {
    RawEditHooks hooks;
    hooks.setNeedsRender = [this] { setNeedsRender(); };
    hooks.adjustmentsChanged = [this] { pbHostAdjustmentsChanged(); };
    hooks.dropProfileSurface = [this] { dropProfileSurface(); };
    hooks.undoManager = [this]() -> std::shared_ptr<platform::UndoManager> {
        return undoManagerProvider_ ? undoManagerProvider_() : nullptr;
    };
    return hooks;
}

void PBSkiaRawEditView::setupSurface() {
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
    surface_ = std::make_unique<RawDisplaySurface>(kClassName, layer_.get(), std::move(hooks));
    surface_->setUp();
}

void PBSkiaRawEditView::startDecoding() {
    // The decode pipeline reads url_ (or the preview source) from here on; an empty path
    // can never be decoded.
    if (url_.empty() && !previewSourceURL_) model_.setStatus("Invalid file");
}

// ---- display surface

void PBSkiaRawEditView::dropProfileSurface() {
    profileSurface_ = QImage();
    ++profileSurfaceDrops_;
}

double PBSkiaRawEditView::backingScale() const {
    const QWidget* top = window();
    const bool hasWindow = top && top->windowHandle() != nullptr;
    const double windowScale = hasWindow ? top->windowHandle()->devicePixelRatio() : 0;
    const QScreen* primary = QGuiApplication::primaryScreen();
    return RawDisplaySurface::backingScale(windowScale, primary ? primary->devicePixelRatio() : 0, hasWindow);
}

void PBSkiaRawEditView::updateDrawableSize() {
    const RawDrawableSize size = RawDisplaySurface::drawableSize(width(), height(), backingScale());
    if (size == drawableSize_) return;
    drawableSize_ = size;
}

QImage& PBSkiaRawEditView::beginFrame() {
    const QImage::Format format = surface_->isDeepColorActive() ? QImage::Format_RGBA16FPx4_Premultiplied
                                                                : QImage::Format_ARGB32_Premultiplied;
    if (frame_.isNull() || frame_.width() != drawableSize_.width || frame_.height() != drawableSize_.height ||
        frame_.format() != format)
        frame_ = QImage(drawableSize_.width, drawableSize_.height, format);
    frame_.setDevicePixelRatio(backingScale());
    frame_.fill(kBackground);
    return frame_;
}

void PBSkiaRawEditView::presentFrame() { update(); }

void PBSkiaRawEditView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (frame_.isNull()) {
        painter.fillRect(rect(), kBackground);
        return;
    }
    painter.drawImage(QRectF(rect()), frame_, QRectF(frame_.rect()));
}

// ---- frames

void PBSkiaRawEditView::setNeedsRender() {
    if (renderScheduled_) return;
    renderScheduled_ = true;
    QPointer<PBSkiaRawEditView> weak(this);
    platform::onMain([weak] {
        if (weak && weak->renderScheduled_) weak->renderNow();
    });
}

void PBSkiaRawEditView::renderNow() {
    renderScheduled_ = false;
    ++renderCount_;
    beginFrame();
    presentFrame();
}

// ---- layout

PBRawLayout PBSkiaRawEditView::currentLayout() {
    return model_.layout(static_cast<float>(width()), static_cast<float>(height()),
                         pbHostPrimaryActionTitle().has_value());
}

void PBSkiaRawEditView::clampPanelScroll() {
    model_.clampPanelScroll(static_cast<float>(width()), static_cast<float>(height()),
                            pbHostPrimaryActionTitle().has_value());
}

platform::Rect PBSkiaRawEditView::panelViewportFrame() { return currentLayout().viewportRect.toFrame(); }
platform::Rect PBSkiaRawEditView::curveFrame() { return currentLayout().curveFrame.toFrame(); }
platform::Rect PBSkiaRawEditView::scopeFrame() { return currentLayout().scopeRect.toFrame(); }

void PBSkiaRawEditView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDrawableSize();
    clampPanelScroll();
    // X11 has no live-resize phase: every size change renders on the next turn.
    setNeedsRender();
    pbHostScopeFrameChanged();
}

// ---- window bookkeeping

bool PBSkiaRawEditView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        windowChanged();
        break;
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
    if (top == this && !isWindow()) top = nullptr;
    if (top == observedWindow_.data()) return;
    if (observedWindow_) observedWindow_->removeEventFilter(this);
    observedWindow_ = top;
    if (top) {
        top->installEventFilter(this);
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
    return QWidget::eventFilter(watched, event);
}

// ---- sidecar drops

std::optional<std::filesystem::path> PBSkiaRawEditView::sidecarCandidate(const QMimeData* mime) const {
    if (!mime || !mime->hasUrls()) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) files.emplace_back(u.toLocalFile().toStdString());
    return pbSidecarDropCandidate(files);
}

void PBSkiaRawEditView::dragEnterEvent(QDragEnterEvent* event) {
    if (onXMPFileDropped && sidecarCandidate(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PBSkiaRawEditView::dropEvent(QDropEvent* event) {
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
    host = host_.lock();
    return host && host->answers(message);
}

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

bool PBSkiaRawEditView::pbHostCanNavigate() {
    std::shared_ptr<PBCameraRawHost> h;
    return hostAnswers(PBCameraRawHostMessage::navigate, h) || static_cast<bool>(onNavigate);
}

void PBSkiaRawEditView::pbHostNavigate(int step) {
    std::shared_ptr<PBCameraRawHost> h;
    if (hostAnswers(PBCameraRawHostMessage::navigate, h)) h->editViewNavigate(*this, step);
    else if (onNavigate) onNavigate(step);
}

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
