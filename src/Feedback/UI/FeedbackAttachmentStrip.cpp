// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackAttachmentStrip.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/Image/Picture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vt {

namespace {

// The preview as an 8-bit image; null for forms a preview never has.
QImage previewImage(const platform::Picture& picture) {
    const int channels = picture.channels();
    // Three or four channels of 8 bits match the two formats below; anything else gives a null
    // image, for which chipFace draws the document symbol.
    if (picture.isNull() || picture.bitsPerComponent() != 8 || (channels != 3 && channels != 4)) return {};
    const QImage view(picture.data(), picture.width(), picture.height(), qsizetype(picture.bytesPerRow()),
                      channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The view only borrows the picture's pixels, so a deep copy is returned that can outlive the
    // picture.
    return view.copy();
}

// The chip's face: the preview filling the square (aspect fill), else a symbol with 6 points
// around it; clipped to a rounded square.
QPixmap chipFace(const ZUVEFeedbackAttachment& attachment) {
    // The pixmap is sized in device pixels but painted in points: at ratio 2 a 36-point face has
    // 72 by 72 pixels, while the coordinates below stay on the 36-point scale.
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = FeedbackAttachmentStrip::chipSide;
    QPixmap face(int(side * ratio), int(side * ratio));
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 4, 4);
    painter.setClipPath(clip);
    const QRectF inset(6, 6, side - 12, side - 12);
    // The archive test comes first, so an archive shows its symbol even when it has a preview.
    if (attachment.isArchive) {
        paintFeedbackSymbol(painter, FeedbackSymbol::zippedDocument, feedback_style::accent(), inset);
    } else if (QImage image = attachment.preview ? previewImage(*attachment.preview) : QImage(); !image.isNull()) {
        // Expanding makes the shorter side fill the square: at ratio 2, a 200 by 100 image becomes
        // 144 by 72 device pixels.
        const QSize filled = image.size().scaled(QSize(side, side) * ratio, Qt::KeepAspectRatioByExpanding);
        const QImage scaled = image.scaled(filled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Dividing by the ratio returns to points, and halving the difference centres the image.
        // The 144 by 72 pixels above are 72 by 36 points, so x is -18 and the clip cuts 18 points
        // off the left and the right.
        const QRectF target((side - filled.width() / ratio) / 2, (side - filled.height() / ratio) / 2,
                            filled.width() / ratio, filled.height() / ratio);
        painter.drawImage(target, scaled);
    } else {
        painter.fillRect(QRectF(0, 0, side, side), QColor(255, 255, 255, 20));
        paintFeedbackSymbol(painter, FeedbackSymbol::document, QColor(230, 230, 230), inset);
    }
    return face;
}

}  // namespace

// Starts with a row of just the counter and a stretch; setAttachments puts the chips in front of
// them later. An empty remove function is allowed and makes clicks do nothing.
FeedbackAttachmentStrip::FeedbackAttachmentStrip(std::function<void(std::ptrdiff_t)> remove, QWidget* parent)
    : QScrollArea(parent), remove_(std::move(remove)) {
    setObjectName(QStringLiteral("FeedbackAttachmentStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(height);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(content_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    counter_ = feedback_style::plainLabel(10, feedback_style::secondary(), false, false);
    counter_->setObjectName(QStringLiteral("AttachmentCounter"));
    counter_->setContentsMargins(2, 0, 0, 0);
    row_->addWidget(counter_);
    row_->addStretch(1);
    // The layout is installed before this call, as QScrollArea requires for the widget to show
    // properly. From here on the scroll area owns content_.
    setWidget(content_);
}

// The size is that of the attachment's data in bytes, formatted as for files. Without a note its
// dash is left out too, giving "name (size) — click to remove".
QString FeedbackAttachmentStrip::chipToolTipText(const ZUVEFeedbackAttachment& attachment) {
    QString text = QString::fromStdString(attachment.name) + QStringLiteral(" (") +
                   QString::fromStdString(platform::fileStyleByteCount(std::int64_t(attachment.data.size()))) +
                   QStringLiteral(")");
    if (attachment.note) text += QStringLiteral(" — ") + QString::fromStdString(*attachment.note);
    return text + QStringLiteral(" — click to remove");
}

// Walks order_ because the map sorts by id, not by position. at() throws for an unknown id, so
// each id in order_ must have its chip in chips_, which setAttachments ensures.
std::vector<QToolButton*> FeedbackAttachmentStrip::chips() const {
    std::vector<QToolButton*> list;
    for (const std::string& id : order_) list.push_back(chips_.at(id));
    return list;
}

// Rebuilds the row for the new list but reuses the chips of ids already shown. A reused chip moves
// from chips_ to kept, so what remains in chips_ after the loop belongs to attachments that are
// gone.
void FeedbackAttachmentStrip::setAttachments(const std::vector<ZUVEFeedbackAttachment>& attachments) {
    std::map<std::string, QToolButton*> kept;
    std::vector<std::string> order;
    while (QLayoutItem* item = row_->takeAt(0)) delete item;  // the chips themselves are kept or deleted below
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const ZUVEFeedbackAttachment& attachment = attachments[i];
        const std::string id = attachment.id.string();
        // A repeated id keeps its first chip and the later entry is skipped, so order_ holds no
        // duplicates.
        if (kept.count(id)) continue;
        QToolButton* chip = nullptr;
        if (auto found = chips_.find(id); found != chips_.end()) {
            chip = found->second;
            chips_.erase(found);
        } else {
            chip = new QToolButton(content_);
            chip->setFixedSize(chipSide, chipSide);
            chip->setIconSize(QSize(chipSide, chipSide));
            // The face is drawn only when the chip is made; a reused chip keeps its picture, while
            // its tooltip is refreshed below.
            chip->setIcon(QIcon(chipFace(attachment)));
            chip->setAutoRaise(true);
            chip->setFocusPolicy(Qt::NoFocus);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
            chip->setAccessibleName(QString::fromStdString(attachment.name));
            // The handler captures the id rather than an index, since positions shift between
            // updates. Once the first of three attachments is gone, the last chip must report 1
            // instead of 2, so the index is looked up at the click.
            connect(chip, &QToolButton::clicked, this, [this, id] {
                const auto at = std::find(order_.begin(), order_.end(), id);
                if (at != order_.end() && remove_) remove_(at - order_.begin());
            });
        }
        chip->setToolTip(feedback_style::plainToolTip(chipToolTipText(attachment)));
        row_->addWidget(chip);
        chip->show();
        kept[id] = chip;
        order.push_back(id);
    }
    // Deletion waits for the event loop, so the leftover chips are hidden now to vanish at once.
    for (auto& [id, chip] : chips_) {
        chip->hide();
        chip->deleteLater();  // it may be the chip whose click removed it
    }
    // Both members are replaced only after the leftovers are dealt with, since the loop above
    // still needs the old map.
    chips_ = std::move(kept);
    order_ = std::move(order);

    const std::size_t count = attachments.size();
    counter_->setText(QString::number(count) + QStringLiteral("/") + QString::number(maxAttachmentsPerMessage));
    counter_->setToolTip(QString::number(count) + QStringLiteral(" of ") + QString::number(maxAttachmentsPerMessage) +
                         QStringLiteral(" attachments used"));
    feedback_style::setLabelColor(counter_,
                                  count >= maxAttachmentsPerMessage ? feedback_style::orange() : feedback_style::secondary());
    // Emptying the layout deleted its items but not the counter widget, which goes back in behind
    // the last chip. The new stretch takes the spare width and keeps everything to the left.
    row_->addWidget(counter_);
    row_->addStretch(1);
}

}  // namespace vt
