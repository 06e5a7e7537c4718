// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackPaletteController.h"

#include "Feedback/Palette/FeedbackGeometryText.h"
#include "Feedback/Palette/PalettePlacement.h"
#include "Feedback/UI/ZUVEFeedbackPalettePanel.h"
#include "Feedback/UI/ZUVEFeedbackPaletteRoot.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Feedback/ZUVEFeedbackPaletteSettings.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace vt {

namespace {

// Owns the feedback palette's panel and decides when it shows and where it stands. The panel is
// built and placed by the first call that needs it, and later moves and resizes are saved through
// its callbacks. show and hide record the user's choice in the defaults, which restoreVisibility
// reads back. Hiding because the application became inactive is kept apart from that: it only sets
// hiddenWhileInactive_, so the stored choice stays as it was and the panel can return on
// activation.
platform::Rect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

QRect toQRect(const platform::Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

// The application's main window: the active window unless it is a floating panel, else the
// first visible ordinary window.
std::optional<QRect> defaultReferenceFrame() {
    // Tool windows, popups and tooltips are passed over, so a floating panel that happens to be
    // active does not become the reference.
    auto ordinary = [](const QWidget* w) {
        return w && w->isWindow() && w->windowType() != Qt::Tool && w->windowType() != Qt::Popup &&
               w->windowType() != Qt::ToolTip;
    };
    if (QWidget* active = QApplication::activeWindow(); ordinary(active) && active->isVisible())
        return active->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (ordinary(w) && w->isVisible()) return w->frameGeometry();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return std::nullopt;
}

std::optional<QRect> defaultVisibleArea(const QRect& frame) {
    // screenAt gives null when the centre lies on no screen, for instance after a monitor was
    // unplugged; the primary screen then stands in.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace

ZUVEFeedbackPaletteController& ZUVEFeedbackPaletteController::shared() {
    static platform::detail::NoDestructor<ZUVEFeedbackPaletteController> controller;
    return *controller;
}

ZUVEFeedbackPaletteController::ZUVEFeedbackPaletteController() : ZUVEFeedbackPaletteController(Services{}) {}

ZUVEFeedbackPaletteController::ZUVEFeedbackPaletteController(Services services) : services_(std::move(services)) {
    // Without a GUI application object nothing is connected, and the controller works without
    // reacting to activation or focus.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applicationStateChanged(state); });
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // While the palette steps aside the system hands the focus to another window of
            // ours; that is no choice of the user's.
            if (!window || hiddenWhileInactive_) return;
            // A null window, as when the focus goes to another application, does not get this far,
            // so the last answer is kept for applicationStateChanged to use.
            paletteHadFocus_ = panel_ && window == panel_->windowHandle();
        });
    }
}

// The panel is created without a parent, so it is deleted here. The QPointer is null if it has
// gone already, and deleting null does nothing.
ZUVEFeedbackPaletteController::~ZUVEFeedbackPaletteController() { delete panel_.data(); }

platform::UserDefaults& ZUVEFeedbackPaletteController::defaults() const {
    return services_.defaults ? *services_.defaults : platform::UserDefaults::standard();
}

void ZUVEFeedbackPaletteController::restoreVisibility() {
    if (defaults().boolValue(feedbackPaletteVisibleKey)) show();
}

void ZUVEFeedbackPaletteController::show() {
    ZUVEFeedbackPalettePanel& panel = ensurePanel();
    hiddenWhileInactive_ = false;
    panel.show();
    panel.raise();
    panel.activateWindow();
    defaults().set(feedbackPaletteVisibleKey, true);
}

void ZUVEFeedbackPaletteController::hide() {
    // Without this, a palette hidden on purpose while it had stepped aside would come back at the
    // next activation.
    hiddenWhileInactive_ = false;
    if (panel_) panel_->hide();
    defaults().set(feedbackPaletteVisibleKey, false);
}

// A palette that has stepped aside counts as not showing, so toggling it then shows it.
void ZUVEFeedbackPaletteController::toggle() {
    if (isShowing()) hide();
    else show();
}

bool ZUVEFeedbackPaletteController::isShowing() const { return panel_ && panel_->isVisible(); }

ZUVEFeedbackPalettePanel& ZUVEFeedbackPaletteController::ensurePanel() {
    // The QPointer clears itself if the panel is destroyed, and the next call then builds a new
    // one.
    if (panel_) return *panel_;
    QWidget* content = services_.makeContent
                           ? services_.makeContent()
                           : new ZUVEFeedbackPaletteRoot(ZUVEFeedbackChatVM::shared(), ZUVEFeedbackQueue::shared(),
                                                         ZUVEFeedbackPaletteSettings::shared());
    auto* panel = new ZUVEFeedbackPalettePanel(content);
    panel->onCancel = [this] { hide(); };
    panel->onClose = [this] {
        saveFrame();
        hiddenWhileInactive_ = false;
        defaults().set(feedbackPaletteVisibleKey, false);
    };
    // Must be set before placePanel, which reaches the panel through this member.
    panel_ = panel;
    placePanel();
    // Placement itself is no move by the user; only later moves and resizes are stored.
    panel->onFrameChanged = [this] { saveFrame(); };
    return *panel;
}

// Prefers the stored frame, fitted to the visible area now available. If there is none or its text
// cannot be read, the panel goes to the bottom right of the reference window at its current size.
void ZUVEFeedbackPaletteController::placePanel() {
    auto visibleArea = [this](const QRect& frame) -> std::optional<platform::Rect> {
        const auto area = services_.visibleArea ? services_.visibleArea(frame) : defaultVisibleArea(frame);
        return area ? std::optional(toRect(*area)) : std::nullopt;
    };
    if (auto text = defaults().string(feedbackPaletteFrameKey)) {
        if (auto stored = palette_placement::storedFrame(*text)) {
            const QRect frame = toQRect(*stored);
            panel_->setGeometry(toQRect(palette_placement::clampToScreen(*stored, visibleArea(frame))));
            return;
        }
    }
    const std::optional<QRect> reference = services_.referenceFrame ? services_.referenceFrame() : defaultReferenceFrame();
    const platform::Rect referenceRect = reference ? toRect(*reference) : palette_placement::fallbackReference;
    const platform::Rect placed = palette_placement::bottomRightOf(
        referenceRect, {double(panel_->width()), double(panel_->height())});
    // Without a reference there is no window or screen to fit to, so the fallback position is used
    // as it is.
    const platform::Rect clamped =
        reference ? palette_placement::clampToScreen(placed, visibleArea(toQRect(placed))) : placed;
    panel_->setGeometry(toQRect(clamped));
}

void ZUVEFeedbackPaletteController::saveFrame() {
    if (!panel_) return;
    // geometry() leaves out the window decoration, just as setGeometry does, so saving and
    // restoring does not shift the panel by its title bar.
    defaults().set(feedbackPaletteFrameKey, rectText(toRect(panel_->geometry())));
}

// Every state other than active counts as stepping aside. If a second such state follows, the
// panel is no longer showing and the flag stays set.
void ZUVEFeedbackPaletteController::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        if (hiddenWhileInactive_ && panel_) {
            panel_->show();
            if (paletteHadFocus_) {
                panel_->raise();
                panel_->activateWindow();
            }
        }
        // Cleared only after the panel is back, so that focus changes reported in the meantime do
        // not overwrite paletteHadFocus_ before it is read.
        hiddenWhileInactive_ = false;
        return;
    }
    if (isShowing()) {
        // Set before hiding, because hiding can move the focus at once and the focus handler must
        // already ignore that.
        hiddenWhileInactive_ = true;
        panel_->hide();
    }
}

}  // namespace vt
