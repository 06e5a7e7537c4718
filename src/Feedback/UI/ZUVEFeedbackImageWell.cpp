// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackImageWell.h"

#include "Platform/UI/SystemFont.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace vt {

namespace {
// Shows a row of image thumbnails with remove buttons and reads pasted images from the clipboard.
// The widget keeps no list of its own: paste hands images to on_paste and a remove button hands
// its index to on_remove, and the owner is expected to answer by calling update with the new list.
// Each update rebuilds the whole row, which keeps the indices in step with that list.
constexpr int thumbnailSide = 72;
constexpr int buttonSide = 18;
}  // namespace

ZUVEFeedbackImageWell::ZUVEFeedbackImageWell(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    auto* content = new QWidget;
    stack = new QHBoxLayout(content);
    stack->setSpacing(8);
    stack->setContentsMargins(8, 8, 8, 8);
    // The scroll area does not resize its content, so the layout itself fixes the content to its
    // size hint and the row grows as thumbnails are added.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns the content's background filling on, so this must come after
    // it.
    content->setAutoFillBackground(false);

    placeholder = new QLabel(
        QStringLiteral("Paste screenshots here (%1)").arg(QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText)),
        this);
    placeholder->setFont(platform::systemFont(11));
    placeholder->setAlignment(Qt::AlignCenter);
    QPalette tertiary = placeholder->palette();
    // The secondary text colour: the disabled one is too faint to read on the dark well.
    tertiary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    placeholder->setPalette(tertiary);

    auto* layout = new QGridLayout(this);
    // Leaves one point free for the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(scroll, 0, 0);
    // Shares the scroll area's cell, so the hint lies over the empty well and update only has to
    // show or hide it.
    layout->addWidget(placeholder, 0, 0);
}

void ZUVEFeedbackImageWell::update(const QList<QImage>& images) {
    while (QLayoutItem* item = stack->takeAt(0)) {
        // Deleted later because update may run from on_remove, while the clicked button, one of
        // these widgets' children, is still emitting its signal.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    placeholder->setVisible(images.isEmpty());
    for (int i = 0; i < images.size(); ++i) stack->addWidget(makeThumbnail(images[i], i));
}

QWidget* ZUVEFeedbackImageWell::makeThumbnail(const QImage& image, int index) {
    // The remove button sits 4 points above and beyond the image's top trailing corner.
    auto* container = new QWidget;
    container->setFixedSize(thumbnailSide + 4, thumbnailSide + 4);
    auto* view = new QLabel(container);
    view->setGeometry(0, 4, thumbnailSide, thumbnailSide);
    view->setAlignment(Qt::AlignCenter);
    view->setStyleSheet(QStringLiteral("border: 1px solid palette(mid); border-radius: 4px;"));
    // Two less than the label for its border on both sides: an image of 1400 by 700 becomes 70 by
    // 35.
    view->setPixmap(QPixmap::fromImage(
        image.scaled(thumbnailSide - 2, thumbnailSide - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    auto* remove = new QToolButton(container);
    remove->setAutoRaise(true);
    remove->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    remove->setAccessibleName(QStringLiteral("Remove"));
    remove->setToolTip(QStringLiteral("Remove"));
    // The position is read back in remove_clicked and holds only until the next update renumbers
    // the row.
    remove->setProperty("tag", index);
    remove->setGeometry(thumbnailSide + 4 - buttonSide, 0, buttonSide, buttonSide);
    connect(remove, &QToolButton::clicked, this, [this] { remove_clicked(); });
    return container;
}

void ZUVEFeedbackImageWell::remove_clicked() {
    // sender() is set only while a signal from the button is being delivered, so a direct call
    // does nothing.
    const QObject* button = sender();
    if (button && on_remove) on_remove(button->property("tag").toInt());
}

// Returns at most one image. The clipboard's own image comes first; the encoded bytes are tried
// only if that gave none, and the first type that decodes ends the search. Null data gives an
// empty list.
QList<QImage> ZUVEFeedbackImageWell::readPastedImages(const QMimeData* data) {
    QList<QImage> images;
    if (!data) return images;
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) images << image;
    }
    if (images.isEmpty())
        for (const char* type : {"image/png", "image/tiff"}) {
            const QByteArray bytes = data->data(QString::fromLatin1(type));
            QImage image;
            if (!bytes.isEmpty() && image.loadFromData(bytes) && !image.isNull()) {
                images << image;
                break;
            }
        }
    return images;
}

void ZUVEFeedbackImageWell::paste() {
    const QList<QImage> images = readPastedImages(QApplication::clipboard()->mimeData());
    // A clipboard without an image leaves the owner uncalled, so on_paste never receives an empty
    // list.
    if (!images.isEmpty() && on_paste) on_paste(images);
}

void ZUVEFeedbackImageWell::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    // Other keys go to the base class, which ignores them so that the parent can handle them.
    QWidget::keyPressEvent(event);
}

void ZUVEFeedbackImageWell::mousePressEvent(QMouseEvent* event) {
    // The paste key reaches keyPressEvent only while the well has the focus.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void ZUVEFeedbackImageWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // Half a point of inset puts the one-point line wholly inside the widget, where its outer half
    // would otherwise be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace vt
