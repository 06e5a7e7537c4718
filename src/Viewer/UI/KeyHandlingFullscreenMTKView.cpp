// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/KeyHandlingFullscreenMTKView.h"

#include "Viewer/UI/FullscreenZoomCursors.h"
#include "Platform/UI/MenuText.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <cstring>

namespace vt {

namespace {

// A wheel notch is 120 eighths of a degree: one line.
constexpr double kAngleUnitsPerLine = 120.0;

bool optionIn(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::AltModifier); }

}  // namespace

// Sets up the frame loop: the timer calls tick, tick asks for a repaint, and paintEvent has
// renderFrame bring image_ up to date before copying it to the screen. The timer is only prepared
// here; showEvent starts it. Pointer events take another path, through location() into `input`,
// and go to QWidget when `input` does not take them.
KeyHandlingFullscreenMTKView::KeyHandlingFullscreenMTKView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, with the
    // picture or with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive only while a button is down, so mouseMoveEvent deals with drags alone.
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setCursor(fullscreenZoomCursor(false));
    frameTimer_ = new QTimer(this);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds: 1000 / 60 gives 16, slightly more than 60 ticks a second.
    frameTimer_->setInterval(1000 / kFramesPerSecond);
    connect(frameTimer_, &QTimer::timeout, this, [this] { tick(); });
}

KeyHandlingFullscreenMTKView::~KeyHandlingFullscreenMTKView() {
    // Takes itself off the coordinator only if it is still the registered view; another view
    // registered since then stays.
    if (const auto coordinator = input.keyHandler.lock())
        if (coordinator->inputView() == this) coordinator->setInputView(nullptr);
}

platform::Size KeyHandlingFullscreenMTKView::viewSize() const { return fullscreenViewSize(width(), height()); }

bool KeyHandlingFullscreenMTKView::isInKeyWindow() const {
    const QWidget* top = window();
    return top && top->isWindow() && top->isActiveWindow() && top->isVisible();
}

void KeyHandlingFullscreenMTKView::applyZoomMode(bool on) {
    // Asks for the keys' state now. keyboardModifiers() would give the state at the last event
    // received, which misses an Option press made while another program had the focus.
    input.applyZoomMode(on, optionIn(QGuiApplication::queryKeyboardModifiers()));
    if (on) setZoomCursor();
}

void KeyHandlingFullscreenMTKView::setZoomCursor() { setCursor(fullscreenZoomCursor(input.zoomModeOptionDown)); }

// In a view 600 high, Qt's y of 100 becomes 500.
platform::Point KeyHandlingFullscreenMTKView::location(const QPointF& position) const {
    // Qt counts from the top; the viewer's points count from the bottom.
    return {position.x(), double(height()) - position.y()};
}

// ---- Drawing

bool KeyHandlingFullscreenMTKView::renderFrame() {
    const auto coordinator = input.keyHandler.lock();
    MetalFullscreenRenderer* renderer = coordinator ? coordinator->renderer() : nullptr;
    // On either early return image_ and drawnKey_ stay as they are, so paintEvent goes on showing
    // the last picture.
    if (!renderer) return false;
    const std::optional<FullscreenFrame> frame = renderer->frame(viewSize());
    if (!frame) return false;
    const double ratio = devicePixelRatioF();
    FrameKey key;
    key.texture = frame->texture;
    std::memcpy(key.vertices.data(), frame->vertices.data(), sizeof(float) * 16);
    // Points to device pixels: 801 points at a ratio of 1.25 are 1001.25, rounded to 1001. At
    // least 1, so a collapsed view never asks for an empty drawable.
    key.width = std::max(1, int(std::lround(viewSize().width * ratio)));
    key.height = std::max(1, int(std::lround(viewSize().height * ratio)));
    // Nothing changed since the last drawing, so the pixels are reused. The null test makes the
    // first frame draw whatever the key says.
    if (key == drawnKey_ && !image_.isNull()) return true;
    if (drawable_.width != key.width || drawable_.height != key.height) drawable_.resize(key.width, key.height);
    drawFullscreenFrame(*frame, drawable_);
    // This QImage does not copy: it reads drawable_'s own memory. It must therefore be made again
    // after a resize, before anything paints it, and drawable_ must outlive it, which the order of
    // the members ensures.
    image_ = QImage(drawable_.bgra.data(), drawable_.width, drawable_.height, int(drawable_.rowBytes()),
                    QImage::Format_RGB32);
    image_.setDevicePixelRatio(ratio);
    drawnKey_ = key;
    return true;
}

void KeyHandlingFullscreenMTKView::tick() {
    // Every frame is presented, as a display link would; only a changed frame is drawn anew
    // (renderFrame), so an idle picture costs one copy to the screen per frame.
    update();
}

void KeyHandlingFullscreenMTKView::paintEvent(QPaintEvent*) {
    // The result is not needed: a skipped frame leaves the earlier image_, or none before the
    // first picture, and then black is painted.
    renderFrame();
    QPainter painter(this);
    if (image_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Drawn to the full rectangle, so an older image of another size is stretched until a new
    // frame replaces it.
    painter.drawImage(QRectF(rect()), image_);
}

void KeyHandlingFullscreenMTKView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ticks run only between show and hide, so a hidden view costs no repaints.
    frameTimer_->start();
}

void KeyHandlingFullscreenMTKView::hideEvent(QHideEvent* event) {
    frameTimer_->stop();
    QWidget::hideEvent(event);
}

// ---- Pointer

void KeyHandlingFullscreenMTKView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press, release, double-click event and release report 1 and then 2 clicks, because
        // each press sets the count that its release reads.
        clickCount_ = 1;
        if (input.mouseDown(location(event->position()), viewSize())) return event->accept();
    } else if (event->button() == Qt::MiddleButton) {
        if (input.otherMouseDown(2, location(event->position()))) {
            // Only when the press was taken; the matching release brings the zoom cursor back.
            setCursor(Qt::ClosedHandCursor);
            return event->accept();
        }
    }
    QWidget::mousePressEvent(event);
}

void KeyHandlingFullscreenMTKView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click as this event; its release then carries
    // a click count of 2.
    if (event->button() == Qt::LeftButton) {
        clickCount_ = 2;
        if (input.mouseDown(location(event->position()), viewSize())) return event->accept();
    } else if (event->button() == Qt::MiddleButton) {
        if (input.otherMouseDown(2, location(event->position()))) return event->accept();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void KeyHandlingFullscreenMTKView::mouseMoveEvent(QMouseEvent* event) {
    bool handled = false;
    if (event->buttons().testFlag(Qt::LeftButton))
        handled = input.mouseDragged(location(event->position()), viewSize()) || handled;
    // Not an else: with both buttons down both drags get the move. The call stands before `||
    // handled`, so a handled left drag does not keep it from running.
    if (event->buttons().testFlag(Qt::MiddleButton))
        handled = input.otherMouseDragged(location(event->position()), viewSize()) || handled;
    if (handled) return event->accept();
    QWidget::mouseMoveEvent(event);
}

void KeyHandlingFullscreenMTKView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Read and reset before mouseUp, so the count of 2 is used for one release only.
        const int clicks = clickCount_;
        clickCount_ = 1;
        if (input.mouseUp(location(event->position()), viewSize(), clicks, optionIn(event->modifiers())))
            return event->accept();
    } else if (event->button() == Qt::MiddleButton) {
        if (input.otherMouseUp()) {
            // Back to the zoom cursor, which the view always shows outside a middle drag.
            setZoomCursor();
            return event->accept();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void KeyHandlingFullscreenMTKView::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    FullscreenScroll scroll;
    scroll.location = location(event->position());
    scroll.zoomModifier = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::AltModifier) ||
                          modifiers.testFlag(Qt::MetaModifier);
    const QPoint pixels = event->pixelDelta();
    QPointF delta;
    // Devices that report pixels, such as many touchpads, are passed on as precise deltas.
    // Otherwise the angle becomes lines: 240 is 2 lines, and a fine wheel's step of 30 is 0.25, as
    // the division keeps fractions.
    if (!pixels.isNull()) {
        scroll.hasPreciseDeltas = true;
        delta = QPointF(pixels);
    } else {
        delta = QPointF(event->angleDelta()) / kAngleUnitsPerLine;
    }
    // Some platforms turn an Alt-modified wheel into a horizontal one.
    if (scroll.zoomModifier && delta.y() == 0 && modifiers.testFlag(Qt::AltModifier)) delta = {0, delta.x()};
    scroll.deltaX = delta.x();
    scroll.deltaY = delta.y();
    if (input.scrollWheel(scroll, viewSize())) return event->accept();
    QWidget::wheelEvent(event);
}

bool KeyHandlingFullscreenMTKView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::NativeGesture: {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            // Other native gestures, rotation for example, go on to QWidget.
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                input.magnify(gesture->value(), location(gesture->position()), viewSize());
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::ParentChange:
            // Moved into another window or out of one.
            input.cancelScrub();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// ---- Keys, focus and window

void KeyHandlingFullscreenMTKView::keyPressEvent(QKeyEvent* event) {
    // The cursor is set only when `input` reports a change of Option.
    if (event->key() == Qt::Key_Alt && input.optionChanged(true)) setZoomCursor();
    if (const auto coordinator = input.keyHandler.lock()) {
        using Key = MetalFullscreenView::Coordinator::Key;
        Key key = Key::other;
        // Shift turns "]" into "}" on most layouts: the physical key is what counts.
        if (event->key() == Qt::Key_BracketRight || event->key() == Qt::Key_BraceRight) key = Key::rightBracket;
        else if (event->key() == Qt::Key_BracketLeft || event->key() == Qt::Key_BraceLeft) key = Key::leftBracket;
        // Called for each key, with Key::other for those without a name here; what to do with them
        // is the coordinator's choice.
        coordinator->handleKeyDown(key, event->modifiers().testFlag(Qt::ControlModifier));
    }
    // Keys never go on to the parent.
    event->accept();
}

void KeyHandlingFullscreenMTKView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt && input.optionChanged(false)) setZoomCursor();
    QWidget::keyReleaseEvent(event);
}

void KeyHandlingFullscreenMTKView::focusOutEvent(QFocusEvent* event) {
    // Once the focus is gone the button's release may not arrive, so a scrub under way ends here.
    input.cancelScrub();
    QWidget::focusOutEvent(event);
}

void KeyHandlingFullscreenMTKView::changeEvent(QEvent* event) {
    // ActivationChange comes both when the window becomes active and when it stops being so; only
    // the second ends a scrub.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) input.cancelScrub();
    QWidget::changeEvent(event);
}

void KeyHandlingFullscreenMTKView::contextMenuEvent(QContextMenuEvent* event) {
    const auto coordinator = input.contextMenuHandler.lock();
    if (!coordinator) return;
    const std::optional<FullscreenContextMenu> model = coordinator->makeContextMenu();
    if (!model) return;
    QMenu* menu = makeMenu(*model, coordinator, this);
    // popup returns at once, so the menu must outlive this call; it deletes itself on closing, or
    // goes with the view as its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu* KeyHandlingFullscreenMTKView::makeMenu(const FullscreenContextMenu& model,
                                              const std::weak_ptr<MetalFullscreenView::Coordinator>& target,
                                              QWidget* parent) {
    auto* menu = new QMenu(parent);
    // A std::function, because the lambda calls itself for submenus and a plain `auto` lambda
    // cannot name itself. Its captures by reference hold, as it runs only within this call.
    const std::function<void(QMenu*, const std::vector<FullscreenMenuItem>&)> fill =
        [&](QMenu* into, const std::vector<FullscreenMenuItem>& items) {
            for (const FullscreenMenuItem& item : items) {
                if (item.isSeparator) {
                    into->addSeparator();
                    continue;
                }
                const QString title = menuItemText(item.title);
                // An entry with a submenu only opens it: its own action and check mark are not
                // used.
                if (!item.submenu.empty()) {
                    fill(into->addMenu(title), item.submenu);
                    continue;
                }
                QAction* action = into->addAction(title);
                // Checkable only when checked, so the other entries are plain ones.
                // contextMenuEvent builds a new menu each time, so a mark changed by a click does
                // not carry over.
                action->setCheckable(item.checked);
                action->setChecked(item.checked);
                if (item.action == FullscreenMenuItem::Action::setRating) {
                    // The tag and the weak target are copied, since the click comes after makeMenu
                    // has returned and the model may be gone. A coordinator that has ended makes
                    // the click do nothing.
                    QObject::connect(action, &QAction::triggered, into, [target, tag = item.tag] {
                        if (const auto coordinator = target.lock()) coordinator->setRating(tag);
                    });
                } else if (item.action == FullscreenMenuItem::Action::setColorLabel) {
                    // Sends the model's title, not the text menuItemText made for display.
                    QObject::connect(action, &QAction::triggered, into, [target, title = item.title] {
                        if (const auto coordinator = target.lock()) coordinator->setColorLabel(title);
                    });
                }
            }
        };
    fill(menu, model.items);
    return menu;
}

}  // namespace vt
