// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/WindowFrameAutosaver.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Defaults/WindowFrameAutosave.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vt::platform {

namespace {

// The stored frames count y upwards from the bottom of the primary screen.
int flipBase() {
    // Without a primary screen the base is 0, and the conversion still goes both ways.
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}

// Flips the top-left y into a bottom-left one. On a primary screen at y 0 and 1080 high, a window
// at y 100 with height 300 is stored with y 1080 - 100 - 300 = 680.
Rect toStored(const QRect& r) {
    return {double(r.x()), double(flipBase() - r.y() - r.height()), double(r.width()), double(r.height())};
}

}  // namespace

WindowFrameAutosaver::WindowFrameAutosaver(QWidget* window, QString autosaveName, UserDefaults& defaults)
    : QObject(window), window_(window), name_(std::move(autosaveName)), defaults_(defaults) {
    // The window is also the QObject parent, so this filter is destroyed along with it.
    window_->installEventFilter(this);
}

WindowFrameAutosaver::WindowFrameAutosaver(QWidget* window, QString autosaveName)
    : WindowFrameAutosaver(window, std::move(autosaveName), UserDefaults::standard()) {}

bool WindowFrameAutosaver::restore() {
    const auto saved = savedWindowFrame(defaults_, name_.toStdString());
    if (!saved) return false;
    const QSize minimum = window_->minimumSize();
    const int width = std::max(int(saved->frame.width), minimum.width());
    const int height = std::max(int(saved->frame.height), minimum.height());
    // Undoes toStored(): 1080 - 680 - 300 = 100. The enlarged height is used, so a minimum of 400
    // keeps the bottom edge and moves the top up to 0.
    const int top = flipBase() - int(saved->frame.y) - height;
    // Move and resize events sent during setGeometry() reach eventFilter(); the flag keeps them
    // from being saved.
    restoring_ = true;
    window_->setGeometry(int(saved->frame.x), top, width, height);
    restoring_ = false;
    return true;
}

void WindowFrameAutosaver::save() {
    if (restoring_ || name_.isEmpty()) return;
    const QScreen* screen = window_->screen();
    const Rect screenFrame = screen ? toStored(screen->geometry()) : Rect{};
    saveWindowFrame(defaults_, name_.toStdString(), toStored(window_->geometry()), screenFrame);
}

bool WindowFrameAutosaver::eventFilter(QObject* watched, QEvent* event) {
    // Geometry changes of a hidden window are not saved, so setting it up leaves the stored frame
    // alone.
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        window_->isVisible())
        save();
    return QObject::eventFilter(watched, event);
}

}  // namespace vt::platform
