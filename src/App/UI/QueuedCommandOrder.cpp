// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/QueuedCommandOrder.h"

#include "Platform/Dispatch/MainQueue.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace vt {

namespace {

std::vector<std::function<void()>>& quitRequestCallbacks() {
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}

void quitRequested() {
    for (const auto& callback : quitRequestCallbacks()) callback();
}

// Whether closing `window` leaves no other window open, so that the program quits. Any other
// visible window counts (a palette too), so that a close that leaves the program running is
// never taken for a quit.
bool closingEndsTheProgram(const QWidget* window) {
    if (!QGuiApplication::quitOnLastWindowClosed() || !window->testAttribute(Qt::WA_QuitOnClose)) return false;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible()) continue;
        const Qt::WindowType type = other->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup) continue;
        return false;
    }
    return true;
}

class CloseButtonDeferral : public QObject {
public:
    explicit CloseButtonDeferral(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window system's request is spontaneous; the close that follows it here is not.
        if (watched != window_ || event->type() != QEvent::Close || !event->spontaneous()) return false;
        event->ignore();
        closeAfterQueuedCommands(window_);
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void quitAfterQueuedCommands(QApplication& application) {
    quitRequested();
    platform::onMain([&application] { application.quit(); });
}

void closeAfterQueuedCommands(QWidget* window) {
    if (!window) return;
    if (window->isVisible() && closingEndsTheProgram(window)) quitRequested();
    platform::onMain([window = QPointer<QWidget>(window)] {
        if (window) window->close();
    });
}

void deferCloseButtonBehindQueuedCommands(QWidget* window) {
    if (window) window->installEventFilter(new CloseButtonDeferral(window));
}

void onQuitRequested(std::function<void()> callback) { quitRequestCallbacks().push_back(std::move(callback)); }

}  // namespace vt
