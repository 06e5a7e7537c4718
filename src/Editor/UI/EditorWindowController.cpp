// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorWindowController.h"

#include "Platform/Undo/UndoManager.h"

#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Editor/Layout/CurveWidgetPlacement.h"
#include "Editor/Preferences/ColorDepthChoice.h"
#include "Editor/Preferences/EditorDisplayPreferences.h"
#include "Feedback/UI/ZUVEFeedbackChatButton.h"
#include "Metadata/RenderInputs/RawColorProfiles.h"
#include "Palettes/UI/PBColorWheelsPalette.h"
#include "Palettes/UI/PBToolboxPalette.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/ApplicationNotifications.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Undo/UndoManager.h"
#include "SkiaRaw/UI/PBCurveNanoVGView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace vt {

namespace {

// Builds and runs one editor window: an edit view behind a binding, the session that stores its
// settings and a curve widget laid over the view. The constructor works in a fixed order, as later
// steps use earlier ones: session, window, curve, callbacks, extension steps, event filters,
// display observers. Edits come back through the binding's callbacks and are persisted by the
// session, while window events pass through eventFilter(), which places the curve, chooses the
// colour depth and starts the one-time close. Closures that reach the controller hold it weakly,
// as they can outlive it.
constexpr int kMinimumWidth = 760;
constexpr int kMinimumHeight = 520;

// The screen of the application's key window, else the main screen.
QScreen* screenForNewWindow() {
    // Null when no window of this application is active.
    if (QWidget* key = QApplication::activeWindow())
        if (QScreen* screen = key->screen()) return screen;
    return QGuiApplication::primaryScreen();
}

// Qt reports no extended dynamic range or gamut of a screen: every screen is SDR sRGB here.
std::optional<EditorScreenInfo> screenInfo(const QScreen* screen) {
    if (!screen) return std::nullopt;
    return EditorScreenInfo{};
}

}  // namespace

// One set of hooks for the process, made on first use. A window copies pluginLabel when it is
// built but looks up refreshOpenPalettes and syncOFXPanel at each call, so those two may be
// installed later.
EditorWindowExtensions& EditorWindowExtensions::shared() {
    static platform::detail::NoDestructor<EditorWindowExtensions> extensions;
    return *extensions;
}

// Returned by reference, so that a caller can put another presenter in place. The default one
// blocks in exec() until the user answers.
std::function<void(const EditorOpenRefusal&)>& EditorWindowController::refusalPresenter() {
    static platform::detail::NoDestructor<std::function<void(const EditorOpenRefusal&)>> presenter(
        [](const EditorOpenRefusal& refusal) {
            QApplication::beep();
            QMessageBox box(QMessageBox::Warning, QString(), QString::fromStdString(refusal.message), QMessageBox::Ok);
            box.setInformativeText(QString::fromStdString(refusal.informative));
            box.exec();
        });
    return *presenter;
}

// The default box does not block: open() returns at once, so the box lives on the heap and deletes
// itself when closed. It is modal to the window whose settings failed to save, and a child of it.
std::function<void(QWidget*, const std::string&)>& EditorWindowController::writeFailurePresenter() {
    static platform::detail::NoDestructor<std::function<void(QWidget*, const std::string&)>> presenter(
        [](QWidget* window, const std::string& message) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings not saved"),
                                        QString::fromStdString(message), QMessageBox::Ok, window);
            box->setInformativeText(QStringLiteral("The next change tries again."));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
        });
    return *presenter;
}

// Needs a binding whose widget exists: the layout and the event filters use it without a null
// check.
EditorWindowController::EditorWindowController(RawEngine engine, const URL& url,
                                               std::unique_ptr<EditViewBinding> binding,
                                               const std::string& titleSuffix)
    : binding_(std::move(binding)), undoManager_(std::make_shared<platform::UndoManager>()) {
    session_ = RawEditSession::make(engine, url, *binding_);
    noteRawEditorOpened(url);
    buildWindow(platform::lastPathComponent(url) + titleSuffix);

    auto& extensions = EditorWindowExtensions::shared();
    QPointer<EditorWindowController> self(this);
    session_->applyContext.pluginLabel = extensions.pluginLabel;
    session_->applyContext.refreshOpenPalettes = [self] {
        if (self && EditorWindowExtensions::shared().refreshOpenPalettes)
            EditorWindowExtensions::shared().refreshOpenPalettes(*self);
    };
    session_->applyContext.syncOFXPanel = [self] {
        if (self && EditorWindowExtensions::shared().syncOFXPanel) EditorWindowExtensions::shared().syncOFXPanel(*self);
    };
    // The curve widget is built further down, so the closure looks it up at each call instead of
    // capturing it.
    session_->applyContext.curveWidgetPoints = [self](const float* xy, int count) {
        if (self && self->curveView_) self->curveView_->setCurvePoints(xy, count);
    };
    session_->onSidecarWriteFailed = [self](const std::string& message) {
        if (self && self->window_) writeFailurePresenter()(self->window_, message);
    };

    // The profile list and the sidecar's settings arrive together from disk reads off the
    // main thread; until then the view offers sRGB only and holds the neutral settings.
    session_->loadSidecarSettings([self](const std::vector<RawColorProfiles::Entry>& profiles) {
        // The window may have been closed before the disk reads finished.
        if (!self) return;
        // Parallel lists: a name and its path share the same index.
        std::vector<std::string> names, paths;
        for (const RawColorProfiles::Entry& entry : profiles) {
            names.push_back(entry.name);
            paths.push_back(entry.path);
        }
        self->binding_->setColorProfileNames(names, paths);
    });
    buildCurveWidget();
    installCallbacks();
    // Extension steps run once window, curve and callbacks are in place, but before the event
    // filters, so events they cause do not reach eventFilter().
    for (const auto& step : extensions.onBuilt) step(*this);
    window_->installEventFilter(this);
    // The edit view reports its curve area moving only when its panel scrolls; a new size
    // moves it too.
    binding_->widget()->installEventFilter(this);
    binding_->widget()->setFocus();
    if (extensions.updateScopeBackend) extensions.updateScopeBackend(*this);
    observeDisplayConditions();
    applyColorDepth();
}

// The observers go first, so that no notification reaches an object being torn down. The filters
// come off before the window is deleted, because the deletion itself sends events that would enter
// eventFilter(). The edit view is a child of the window and goes with it.
EditorWindowController::~EditorWindowController() {
    observers_.clear();
    if (QWidget* view = binding_->widget()) view->removeEventFilter(this);
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

void EditorWindowController::buildWindow(const std::string& title) {
    QRect content(0, 0, 1400, 900);
    if (const QScreen* screen = screenForNewWindow()) {
        const QRect visible = screen->availableGeometry();
        // A margin of 2 % on each side: an area of 1920 x 1080 gives 38 and 22.
        const int dx = static_cast<int>(std::lround(visible.width() * 0.02));
        const int dy = static_cast<int>(std::lround(visible.height() * 0.02));
        content = visible.adjusted(dx, dy, -dx, -dy);
        // The Tools palette goes on the left, beside the window where the screen has room:
        // inside, it covered the photo's corner and the crop frame's handle there.
        content.setLeft(std::max(content.left(), visible.left() + PBToolboxPalette::roomBesideWindow()));
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("RawEditWindow"));
    window->setWindowTitle(QString::fromStdString(title));
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->setGeometry(content);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* view = binding_->widget();
    // The window becomes the view's Qt parent and from then on deletes it.
    view->setParent(window);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(view);
    // The feedback chat button over the edit view's bottom-left corner.
    (new ZUVEFeedbackChatButton(view))->pinToParent(14, 52);
    window_ = window;
}

namespace {

// Rounds the edges rather than the size, so that rectangles sharing an edge still meet: 10.4 to
// 20.6 gives left 10 and width 11, where rounding the width of 10.2 would give 10.
QRect toQRect(const platform::Rect& r) {
    const int left = static_cast<int>(std::lround(r.minX())), top = static_cast<int>(std::lround(r.minY()));
    return QRect(left, top, static_cast<int>(std::lround(r.maxX())) - left,
                 static_cast<int>(std::lround(r.maxY())) - top);
}

}  // namespace

PBCurveNanoVGView* EditorWindowController::curveView() const { return curveView_; }

void EditorWindowController::buildCurveWidget() {
    // The clip view shows only the part of the widget inside the panel's visible area; it
    // stays hidden until the edit view first reports where its curve goes.
    auto* clip = new QWidget(binding_->widget());
    clip->setObjectName(QStringLiteral("CurveClipView"));
    clip->setGeometry(0, 0, 0, 0);
    clip->hide();
    auto* curve = new PBCurveNanoVGView(QRect(), clip);
    QPointer<EditorWindowController> self(this);
    curve->onChanged = [self](const float* points, int count, bool commit) {
        if (self) self->curveWidgetChanged(points, count, commit);
    };
    curveClipView_ = clip;
    curveView_ = curve;
    // Room for 16 points as x, y pairs. The widget starts from the curve the view holds now;
    // settings read later reach it through curveWidgetPoints.
    std::array<float, 2 * 16> buffer{};
    const int count = binding_->getToneCurvePoints(buffer.data(), 16);
    curve->setCurvePoints(buffer.data(), count);
}

// Applies what placeCurveWidget() works out from the curve's frame, the panel's visible frame and
// the pixel ratio. It runs when the view reports a moved curve, when the view is resized or shown,
// and after each scope layout. Hiding the clip is enough to hide the curve inside it.
void EditorWindowController::layoutCurveWidget() {
    if (!curveView_ || !curveClipView_) return;
    const QWidget* window = curveView_->window() ? curveView_->window() : window_.data();
    const std::optional<double> scale = window ? std::optional(window->devicePixelRatioF()) : std::nullopt;
    const CurveWidgetPlacement placement =
        placeCurveWidget(binding_->curveFrame(), binding_->panelViewportFrame(), scale);
    if (!placement.visible) {
        curveClipView_->hide();
        return;
    }
    // Qt takes each geometry relative to the parent: the clip's within the edit view, the curve's
    // within the clip.
    curveClipView_->setGeometry(toQRect(placement.clipFrame));
    curveView_->setGeometry(toQRect(placement.widgetFrame));
    curveClipView_->show();
    // Keeps the curve above its siblings in the edit view, such as a scope widget that
    // layoutScopeView() has just raised.
    curveClipView_->raise();
}

void EditorWindowController::forwardCurveHistograms(const std::array<float, 64>& before,
                                                    const std::array<float, 64>& after) {
    if (curveView_) curveView_->updateHistogram(before.data(), after.data());
}

// Takes the curve widget's own changes to the edit view. Each one sets the points, but only a
// commit is persisted, so intermediate values cause no write from here.
void EditorWindowController::curveWidgetChanged(const float* points, int count, bool commit) {
    if (!binding_->widget()) return;
    binding_->setToneCurvePoints(points, count);
    if (commit) session_->persist();
}

void EditorWindowController::installCallbacks() {
    QPointer<EditorWindowController> self(this);
    EditViewCallbacks callbacks;
    // Asks the window to close instead of calling windowWillClose(), so that the close takes the
    // same path through eventFilter() as one made by the user.
    callbacks.onClose = [window = QPointer<QWidget>(window_)] {
        if (window) window->close();
    };
    callbacks.onAdjustmentsChanged = [self] {
        if (self) self->adjustmentsChanged();
    };
    callbacks.onToolChanged = [self](const std::string&) {
        if (!self) return;
        PBToolboxPalette& toolbox = PBToolboxPalette::shared();
        // The toolbox is shared between windows; a tool change in a window that does not own it
        // must not move its selection.
        if (toolbox.owner == self.data()) toolbox.syncSelection();
    };
    callbacks.onCurveFrameChanged = [self] {
        if (self) self->layoutCurveWidget();
    };
    callbacks.onCurveHistograms = [self](const std::array<float, 64>& before, const std::array<float, 64>& after) {
        if (self) self->forwardCurveHistograms(before, after);
    };
    // Held weakly, so that the view's callback does not keep the undo manager alive; once it is
    // gone, lock() gives null.
    callbacks.undoManager = [manager = std::weak_ptr<platform::UndoManager>(undoManager_)] { return manager.lock(); };
    binding_->installCallbacks(callbacks);
}

// Saves the view's new values first, then brings the open palettes and the curve widget up to
// them.
void EditorWindowController::adjustmentsChanged() {
    session_->persist();
    if (EditorWindowExtensions::shared().refreshOpenPalettes) EditorWindowExtensions::shared().refreshOpenPalettes(*this);
    std::array<float, 2 * 32> buffer{};
    const int count = binding_->getToneCurvePoints(buffer.data(), 32);
    // Fewer than two points make no curve, so the widget then keeps the one it shows.
    if (count >= 2 && curveView_) curveView_->setCurvePoints(buffer.data(), count);
}

// Screen changes, preference changes and activation all lead to one handler. The Qt connections
// have this object as context and end with it; the notification observers live in observers_ and
// are dropped at the close.
void EditorWindowController::observeDisplayConditions() {
    QPointer<EditorWindowController> self(this);
    auto changed = [self] {
        if (self) self->colorDepthConditionsChanged();
    };
    observeWindowScreen();
    connect(qApp, &QGuiApplication::screenAdded, this, [changed](QScreen*) { changed(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [changed](QScreen*) { changed(); });
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::userDefaultsDidChangeNotification, platform::applicationDidBecomeActiveNotification}) {
        observers_.emplace_back(center, center.addObserver(name, platform::DispatchQueue::main(),
                                                           [changed](const platform::Notification&) { changed(); }));
    }
}

void EditorWindowController::observeWindowScreen() {
    // The native window exists only once the window was shown.
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    // Called at construction and again at each activation until a native window exists. The flag
    // keeps the connection single, as a second one would run the handler twice per screen change.
    if (!handle || screenObserved_) return;
    screenObserved_ = true;
    QPointer<EditorWindowController> self(this);
    connect(handle, &QWindow::screenChanged, this, [self](QScreen*) {
        if (self) self->colorDepthConditionsChanged();
    });
}

// Passes the choice to the binding and no more; colorDepthConditionsChanged() also asks for a new
// render.
void EditorWindowController::applyColorDepth() {
    if (!binding_->widget()) return;
    const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    const ColorDepthChoice choice =
        chooseColorDepth(screenInfo(screen), previewColorDepthIs8Bit(), previewEDREnabled());
    binding_->setDeepColorEnabled(choice.deepColor);
    binding_->setEDRTargetHeadroom(choice.edrHeadroom);
}

// The depth is set before the render is requested, so that the new frame uses it. The scope hook
// runs too, because a changed backend preference also arrives here.
void EditorWindowController::colorDepthConditionsChanged() {
    applyColorDepth();
    if (binding_->widget()) binding_->setNeedsRender();
    if (EditorWindowExtensions::shared().updateScopeBackend) EditorWindowExtensions::shared().updateScopeBackend(*this);
}

// Brings the window forward now and once more from the main queue, after the event in hand is
// done. By then it may have been deleted or hidden, so the weak pointer and the visibility are
// checked first.
void EditorWindowController::bringEditorWindowToFront(QWidget* window) {
    if (!window) return;
    auto bring = [](QWidget* w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    bring(window);
    platform::onMain([w = QPointer<QWidget>(window), bring] {
        if (w && w->isVisible()) bring(w);
    });
}

// Watches without consuming: the base class returns false, so the view and the window still get
// their events.
bool EditorWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == binding_->widget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutCurveWidget();
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Close:
            windowWillClose();
            break;
        case QEvent::WindowActivate:
            // Nothing here reports a headroom of its own: the screen, preference and activation
            // changes observed above are all that move the choice, so it is not polled.
            observeWindowScreen();
            applyColorDepth();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void EditorWindowController::windowWillClose() {
    // A window can get more than one Close event; the flag lets the steps below run once.
    if (closed_) return;
    closed_ = true;
    // Observers hear this while the window is still registered and its last values are not yet
    // persisted; didClose, at the end, comes after both.
    platform::NotificationCenter::defaultCenter().post("RawEditorClosed");
    // The panel and the palettes deliver their last uncommitted values first, so that the
    // persist and the history check below see them.
    auto& extensions = EditorWindowExtensions::shared();
    if (extensions.closeOFXParamsPanel) extensions.closeOFXParamsPanel(*this);
    PBToolboxPalette::shared().detach(this);
    PBColorWheelsPalette::shared().detach(this);
    PBHSLCurvesPalette::shared().detach(this);
    session_->persist();
    // fileURL() is read now because stepping may have moved the window to another image since it
    // opened.
    session_->recordHistoryIfChanged(URL(fileURL()));
    // A controller that outlives its closed window no longer reacts to preference or activation
    // changes.
    observers_.clear();
    unregister();
    noteRawEditorClosed(fileURL());
    emit didClose();
}

}  // namespace vt
