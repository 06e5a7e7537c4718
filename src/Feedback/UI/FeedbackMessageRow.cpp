// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackMessageRow.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Shows one sent message as a right-aligned column of bubble, status line, error text and buttons.
// setEntry fills these from an entry and remembers its time stamp, which the button handlers pass
// to the caller's actions. New text and a changed width both end in fitBubble, which sizes the
// bubble to its text. The bubble paints its own rounded fill and leaves the text to QLabel.
constexpr int kBubbleHorizontalPadding = 9;
constexpr int kBubbleVerticalPadding = 6;

// The symbol is ignored unless withSymbol is set. The button has no parent until it is added to a
// layout that belongs to a widget.
QPushButton* miniButton(const QString& text, FeedbackSymbol symbol, bool withSymbol, const QString& tip) {
    auto* button = new QPushButton(text);
    button->setFont(feedback_style::font(10));
    if (withSymbol) {
        button->setIcon(feedbackSymbolIcon(symbol, QColor(230, 230, 230), 11));
        button->setIconSize(QSize(10, 10));
    }
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    // Without this, a button inside a dialog could be pressed by the Enter key.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: #e6e6e6; background: rgba(255,255,255,30); border: 1px solid rgba(255,255,255,60);"
        " border-radius: 4px; padding: 1px 6px; }"
        "QPushButton:pressed { background: rgba(255,255,255,60); }"));
    return button;
}

}  // namespace

FeedbackBubble::FeedbackBubble(QWidget* parent) : QLabel(parent) {
    // Message text is shown literally; with automatic detection, tags in it could be rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(feedback_style::font(11));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // fitBubble adds the same horizontal padding to the measured text width, so the two must
    // change together.
    setContentsMargins(kBubbleHorizontalPadding, kBubbleVerticalPadding, kBubbleHorizontalPadding,
                       kBubbleVerticalPadding);
    feedback_style::setLabelColor(this, Qt::white);
    setCursor(Qt::IBeamCursor);
}

void FeedbackBubble::setFillOpacity(double opacity) {
    if (fillOpacity_ == opacity) return;
    fillOpacity_ = opacity;
    update();
}

void FeedbackBubble::paintEvent(QPaintEvent* event) {
    {
        // The enclosing block ends this painter before QLabel opens its own, because a widget can
        // have only one active painter at a time. The fill comes first so that the text lands on
        // top of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = feedback_style::accent();
        fill.setAlphaF(float(fillOpacity_));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(path, fill);
    }
    QLabel::paintEvent(event);
}

// Builds the parts once, without message content; setEntry may then be called repeatedly and
// decides which of them show.
FeedbackMessageRow::FeedbackMessageRow(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    bubble_ = new FeedbackBubble;
    column->addWidget(bubble_, 0, Qt::AlignRight);

    status_ = feedback_style::plainLabel(9, feedback_style::secondary(), false, true);
    column->addWidget(status_, 0, Qt::AlignRight);

    error_ = feedback_style::plainLabel(9.5, feedback_style::red(), true, true);
    error_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    column->addWidget(error_);

    buttons_ = new QWidget;
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    retry_ = miniButton(QStringLiteral("Retry"), FeedbackSymbol::retry, true,
                        QStringLiteral("Sending failed — retry with the same text and attachments"));
    textOnly_ = miniButton(QStringLiteral("Send text only"), FeedbackSymbol::retry, false,
                           QStringLiteral("Re-send just the message, without the attachments"));
    restore_ = miniButton(QString(), FeedbackSymbol::restore, true,
                          QStringLiteral("Put this message back in the composer so nothing is lost"));
    restore_->setAccessibleName(QStringLiteral("Put back in the composer"));
    row->addWidget(retry_);
    row->addWidget(textOnly_);
    row->addWidget(restore_);
    column->addWidget(buttons_, 0, Qt::AlignRight);

    connect(retry_, &QPushButton::clicked, this, [this] {
        // ts_ is read at the click, not when connecting, so the handler acts on the entry set
        // last.
        if (actions_.retry) actions_.retry(ts_);
    });
    connect(textOnly_, &QPushButton::clicked, this, [this] {
        if (actions_.sendTextOnly) actions_.sendTextOnly(ts_);
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (actions_.restoreToComposer) actions_.restoreToComposer(ts_);
    });
}

void FeedbackMessageRow::setEntry(const ZUVEFeedbackEntry& entry, bool kept, bool keptAttachments) {
    ts_ = entry.ts;
    const bool failed = entry.ok == false;
    bubble_->setText(entry.text.empty() ? QStringLiteral("(no text)") : QString::fromStdString(entry.text));
    bubble_->setFillOpacity(failed ? 0.45 : 0.9);
    status_->setText(QString::fromStdString(ZUVEFeedbackEntry::statusLine(entry)));
    const bool showsError = failed && entry.err.has_value();
    error_->setText(showsError ? QString::fromStdString(*entry.err) : QString());
    error_->setVisible(showsError);
    // A failed message whose payload is no longer kept still shows its reason, but no buttons.
    buttons_->setVisible(failed && kept);
    // Without kept attachments this button would offer nothing beyond Retry, so only Retry and the
    // restore button remain.
    textOnly_->setVisible(failed && kept && keptAttachments);
    fitBubble();
}

void FeedbackMessageRow::setAvailableWidth(int width) {
    // The list passes the width to each row on every resize and update, so an unchanged width
    // skips the text measurement.
    if (width == availableWidth_) return;
    availableWidth_ = width;
    fitBubble();
}

void FeedbackMessageRow::fitBubble() {
    const int padding = 2 * kBubbleHorizontalPadding;
    // The floor of 40 leaves 40 - 18 = 22 pixels for text, so the wrapping width stays positive in
    // a very narrow list.
    const int room = std::max(40, availableWidth_);
    const QFontMetrics metrics(bubble_->font());
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, room - padding, 100000), Qt::TextWordWrap, bubble_->text());
    // One spare pixel gives slack against a line wrapping early. With room for 280, text wraps
    // within 262; text measured at 100 gives a bubble of 100 + 18 + 1 = 119.
    const int width = std::min(room, needed.width() + padding + 1);
    bubble_->setFixedWidth(width);
    // The height depends on the wrapping, so it is asked for the final width. heightForWidth can
    // return -1, in which case the size hint stands in.
    const int height = bubble_->heightForWidth(width);
    bubble_->setFixedHeight(height > 0 ? height : bubble_->sizeHint().height());
    error_->setFixedWidth(room);
}

}  // namespace vt
