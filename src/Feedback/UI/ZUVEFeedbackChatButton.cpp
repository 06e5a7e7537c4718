// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackChatButton.h"

#include "Feedback/Palette/FeedbackGeometryText.h"
#include "Feedback/UI/FeedbackMimeData.h"
#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"
#include "Feedback/UI/ZUVEFeedbackPaletteController.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/RowBandPainting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vt {

namespace {

// Paints a round button from a cached picture and turns pointer, drag and accessibility input into
// palette actions. Every constructor ends in the one that reads the stored offset into the gesture
// object and then calls setUp. A press opens tracking, moves feed the gesture and relayout, and
// the release asks the gesture whether it was a click, which toggles the palette, or a move, which
// writes the offset back as text with width as x and height as y. A drop goes to the accept
// function first, and the palette opens only when something was taken. State changes that alter
// the look call update, and paintEvent redraws the picture only if the look differs.
platform::Size storedOffset(platform::UserDefaults& defaults) {
    const auto text = defaults.string(feedbackChatButtonOffsetKey);
    if (!text) return {};
    const platform::Point point = pointFromText(*text);
    return {point.x, point.y};
}

// The circle and its shadow: what the widget paints and where the pointer reaches it.
QRegion paintedRegion() {
    // With margin 14 and diameter 44 the ellipse starts at 9, 9 and measures 54 by 56. The widest
    // shadow ring spans 11 to 61 across and 13 to 63 down, so it fits inside; a larger shadow
    // needs a larger region here or the mask cuts it off.
    const int m = ZUVEFeedbackChatButton::margin;
    const int d = ZUVEFeedbackChatButton::diameter;
    // The shadow: radius 4 below by 2.
    return QRegion(m - 5, m - 5, d + 10, d + 12, QRegion::Ellipse);
}

// Presents the button to assistive tools as one element with no children and a single press
// action.
class ChatButtonAccessible : public QAccessibleWidget {
public:
    explicit ChatButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Send Feedback");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Calls toggle directly, so an accessible press neither passes through the gesture nor can
        // move the button.
        if (name == pressAction()) static_cast<ZUVEFeedbackChatButton*>(widget())->toggle();
    }
};

QAccessibleInterface* chatButtonAccessibleFactory(const QString& className, QObject* object) {
    // The meta-object class name includes the namespace, so renaming the class or moving it to
    // another namespace must be matched in this string, or the button loses its own interface.
    if (className == QLatin1String("vt::ZUVEFeedbackChatButton") && object && object->isWidgetType())
        return new ChatButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void installChatButtonAccessibility() {
    // The static's initialiser runs on the first call only, so each button can call this from
    // setUp without installing the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(chatButtonAccessibleFactory);
        return true;
    }();
    (void)installed;
}

ZUVEFeedbackChatButton::ZUVEFeedbackChatButton(QWidget* parent) : ZUVEFeedbackChatButton(false, parent, Services{}) {}

ZUVEFeedbackChatButton::ZUVEFeedbackChatButton(QWidget* parent, Services services)
    : ZUVEFeedbackChatButton(false, parent, std::move(services)) {}

ZUVEFeedbackChatButton::ZUVEFeedbackChatButton(bool movable, QWidget* parent)
    : ZUVEFeedbackChatButton(movable, parent, Services{}) {}

// services_ is declared before gesture_ and so is initialised first; defaults() in the gesture's
// initialiser reads it. Swapping the two members would make it read an object not yet constructed.
ZUVEFeedbackChatButton::ZUVEFeedbackChatButton(bool movable, QWidget* parent, Services services)
    : QWidget(parent), services_(std::move(services)), gesture_(movable, storedOffset(defaults())) {
    setUp(parent);
}

ZUVEFeedbackChatButton::~ZUVEFeedbackChatButton() {
    // Qt ignores the removal of a filter that was not installed, so this also serves a fixed
    // button that was never pinned.
    if (parentWidget()) parentWidget()->removeEventFilter(this);
}

// Does nothing for a movable button or one without a parent. Pinning again replaces the distances,
// and Qt does not register the same filter twice.
void ZUVEFeedbackChatButton::pinToParent(int leading, int bottom) {
    if (movable() || !parentWidget()) return;
    pin_ = QPoint(leading, bottom);
    parentWidget()->installEventFilter(this);
    relayout();
    raise();
}

void ZUVEFeedbackChatButton::setUp(QWidget* parent) {
    installChatButtonAccessibility();
    setObjectName(QStringLiteral("ZUVEFeedbackChatButton"));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_Hover);
    // Without tracking, moves would arrive only while a button is held, and mouseMoveEvent could
    // not follow the pointer in and out of the circle.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Outside the circle and its shadow the pointer reaches whatever lies beneath.
    setMask(paintedRegion());
    setAccessibleName(QStringLiteral("Send Feedback"));
    setToolTip(movable() ? QStringLiteral("Send Feedback (drag to move)") : QStringLiteral("Send Feedback"));
    if (movable() && parent) {
        parent->installEventFilter(this);
        relayout();
        raise();
    }
}

// The services hold a plain pointer that is read again at each use, so the defaults passed in must
// outlive the button.
platform::UserDefaults& ZUVEFeedbackChatButton::defaults() const {
    return services_.defaults ? *services_.defaults : platform::UserDefaults::standard();
}

std::optional<platform::Size> ZUVEFeedbackChatButton::parentSize() const {
    if (!parentWidget()) return std::nullopt;
    return platform::Size{double(parentWidget()->width()), double(parentWidget()->height())};
}

platform::Size ZUVEFeedbackChatButton::displayedOffset() const {
    return ChatButtonGesture::clampedOffset(movable(), gesture_.offset(), parentSize());
}

// Places the button by its pin if it has one, else by the dragged offset. A fixed button without a
// pin is left where its host put it.
void ZUVEFeedbackChatButton::relayout() {
    if (!parentWidget()) return;
    if (pin_) {
        // The pin measures up from the parent's bottom edge: in a parent 600 high, a bottom
        // distance of 10 gives y = 600 - 10 - 72 = 518.
        move(pin_->x(), parentWidget()->height() - pin_->y() - side);
        return;
    }
    if (!movable()) return;
    const platform::Size shown = displayedOffset();
    const QWidget* host = parentWidget();
    // The offset counts from the bottom-right resting place, so negative values go left and up: in
    // a host 800 wide, a shown width of -100 gives x = 800 - 72 - 100 = 628.
    move(int(std::lround(host->width() - side + shown.width)), int(std::lround(host->height() - side + shown.height)));
}

bool ZUVEFeedbackChatButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) relayout();
        // Views added to the host later must not cover the button.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ZUVEFeedbackChatButton::toggle() {
    if (services_.toggle) services_.toggle();
    else ZUVEFeedbackPaletteController::shared().toggle();
}

// Tests against the unscaled circle, centre 36, 36 and radius 22, so the area that takes a press
// does not shrink while the picture is drawn at 0.94.
bool ZUVEFeedbackChatButton::inCircle(const QPointF& point) const {
    const QPointF centre(side / 2.0, side / 2.0);
    const QPointF d = point - centre;
    return std::hypot(d.x(), d.y()) <= diameter / 2.0;
}

void ZUVEFeedbackChatButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

void ZUVEFeedbackChatButton::paintEvent(QPaintEvent*) {
    // The button floats over the grid and repaints with each of its frames. Drawn afresh, its
    // shadow, circles and symbol (its SVG parsed again) cost hundreds of allocations a frame,
    // each one taking the allocator's lock from the thumbnail workers; so it is drawn once per
    // look and copied from then on.
    const Look look{scale(), hovering_, dropTargeted_, devicePixelRatioF()};
    // Anything new that drawPicture depends on must become part of Look, or the old picture goes
    // on being copied after it changes.
    if (picture_.isNull() || look != pictureLook_) {
        picture_ = drawPicture(look);
        pictureLook_ = look;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_);
}

QImage ZUVEFeedbackChatButton::drawPicture(const Look& look) const {
    // Rounded up so that a fractional ratio still covers the whole widget: 72 at 1.25 gives 90
    // pixels, 72 at 1.1 gives 79.2 and so 80.
    const int pixels = int(std::ceil(side * look.devicePixelRatio));
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(look.devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2.0, side / 2.0);
    // Moving the centre to the origin before scaling and back afterwards shrinks the button around
    // its middle instead of towards its top-left corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    const QRectF circle(margin, margin, diameter, diameter);
    // In bands: whole, its anti-aliased circles have spans enough for Qt to hand each fill to
    // its thread pool and wait.
    platform::paintInRowBands(painter, QRectF(0, 0, side, side), [&](QPainter& band) {
        // Shadow: black at 0.4, blurred over 4 points, 2 points down.
        for (int i = 4; i >= 1; --i) {
            // Each of the four rings has alpha 26 (25.5 rounded). They grow by 3, 2, 1 and 0
            // points, so they overlap near the circle and thin out to a single ring at the rim,
            // which stands in for a blur.
            QColor shade(0, 0, 0, int(std::lround(255 * 0.4 / 4.0)));
            band.setPen(Qt::NoPen);
            band.setBrush(shade);
            band.drawEllipse(circle.translated(0, 2).adjusted(-i + 1, -i + 1, i - 1, i - 1));
        }
        band.setBrush(feedback_style::systemBlue());
        band.drawEllipse(circle);
        if (look.hovering) {
            band.setBrush(QColor(255, 255, 255, int(std::lround(255 * 0.16))));
            band.drawEllipse(circle);
        }
        band.setBrush(Qt::NoBrush);
        band.setPen(QPen(QColor(255, 255, 255, int(std::lround(255 * 0.35))), 1));
        band.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        if (look.dropTargeted) {
            band.setPen(QPen(Qt::white, 2));
            band.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        paintFeedbackSymbol(band, FeedbackSymbol::message, Qt::white, QRectF(centre.x() - 11, centre.y() - 11, 22, 22));
    });
    return picture;
}

void ZUVEFeedbackChatButton::mousePressEvent(QMouseEvent* event) {
    // The mask also lets in the shadow, so a press there arrives here; ignoring it passes it on to
    // the parent.
    if (event->button() != Qt::LeftButton || !inCircle(event->position())) {
        event->ignore();
        return;
    }
    tracking_ = true;
    pressGlobal_ = event->globalPosition();
    gesture_.changed({0, 0});
    update();
    event->accept();
}

void ZUVEFeedbackChatButton::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        setHovering(inCircle(event->position()));
        event->ignore();
        return;
    }
    // Measured in global coordinates because relayout moves the widget under the pointer, which
    // would shift local ones during the drag.
    const QPointF t = event->globalPosition() - pressGlobal_;
    gesture_.changed({t.x(), t.y()});
    relayout();
    event->accept();
}

void ZUVEFeedbackChatButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves tracking on, so the drag goes on until the
    // left button is released.
    if (!tracking_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    tracking_ = false;
    const QPointF t = event->globalPosition() - pressGlobal_;
    const ChatButtonGesture::Outcome outcome = gesture_.ended({t.x(), t.y()}, parentSize());
    update();
    event->accept();
    switch (outcome) {
    case ChatButtonGesture::Outcome::click:
        toggle();
        break;
    case ChatButtonGesture::Outcome::moved:
        relayout();
        // Stored only once the move has ended, not at each step of the drag.
        defaults().set(feedbackChatButtonOffsetKey, pointText({gesture_.offset().width, gesture_.offset().height}));
        break;
    case ChatButtonGesture::Outcome::none:
        break;
    }
}

void ZUVEFeedbackChatButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(inCircle(event->position()));
}

void ZUVEFeedbackChatButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ZUVEFeedbackChatButton::dragEnterEvent(QDragEnterEvent* event) {
    if (!offersFeedbackDropContent(event->mimeData())) {
        event->ignore();
        return;
    }
    // Asks for a copy, so that the drag's source is not told to remove its original as after a
    // move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropTargeted_ = true;
    update();
}

void ZUVEFeedbackChatButton::dragMoveEvent(QDragMoveEvent* event) {
    if (!offersFeedbackDropContent(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ZUVEFeedbackChatButton::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    dropTargeted_ = false;
    update();
}

void ZUVEFeedbackChatButton::dropEvent(QDropEvent* event) {
    // Qt sends no leave event when a drag ends in a drop, so the highlight has to be cleared here
    // too.
    dropTargeted_ = false;
    update();
    const QMimeData* data = event->mimeData();
    const bool taken = data && (services_.acceptDrop ? services_.acceptDrop(*data)
                                                     : acceptFeedbackDrop(*data, ZUVEFeedbackChatVM::shared()));
    if (!taken) {
        event->ignore();
        return;
    }
    // Uses show rather than toggle, which would close a palette that was already open.
    if (services_.show) services_.show();
    else ZUVEFeedbackPaletteController::shared().show();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace vt
