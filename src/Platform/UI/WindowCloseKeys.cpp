// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/WindowCloseKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace vt::platform {

namespace {

// Closes a window from the keyboard through an event filter owned by that window. The installing
// function adds at most one filter per window; the filter checks each key against the shared test
// for closing keys, claims a match at the override stage and closes on the key press.
class WindowCloseKeys : public QObject {
public:
    static constexpr const char* kName = "vt.windowCloseKeys";
    WindowCloseKeys(QWidget* window, bool escapeToo) : QObject(window), window_(window), escapeToo_(escapeToo) {
        setObjectName(kName);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        // The shared test accepts a plain Escape, so it is turned down here for windows that did
        // not ask for it.
        if (!isWindowCloseKey(key) || (!escapeToo_ && key.key() == Qt::Key_Escape)) return false;
        // Claimed at the override stage (it climbs from the focus widget to the window), so
        // no shortcut takes the key; the key press that follows closes.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        window_->close();
        return true;
    }

private:
    QWidget* window_;
    bool escapeToo_;
};

}  // namespace

bool isWindowCloseKey(const QKeyEvent& event) {
    // The keypad flag only tells where the key sits, so it must not spoil the exact comparisons
    // below.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Escape) return modifiers == Qt::NoModifier;
    if (event.matches(QKeySequence::Close)) return true;
    return event.key() == Qt::Key_W && modifiers == Qt::ControlModifier;
}

void closeWithKeyboard(QWidget* window, bool escapeToo) {
    // The named child marks a window already served; a second call changes nothing, not even its
    // Escape setting.
    if (!window || window->findChild<QObject*>(WindowCloseKeys::kName, Qt::FindDirectChildrenOnly)) return;
    window->installEventFilter(new WindowCloseKeys(window, escapeToo));
}

}  // namespace vt::platform
