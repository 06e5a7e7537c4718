// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackTextView.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/ZUVEComposerTextView.h"

#include <QLabel>

namespace vt {

// Binds a plain text editor to a published string in both directions and lays a placeholder label
// over it. Typing goes through textChanged into text_; outside changes come back through the
// subscription and pushText(). writingBack_ marks the editor's own writes so they are not pushed
// back into it. text_ is held by reference and must outlive this widget.
ZUVEFeedbackTextView::ZUVEFeedbackTextView(platform::Published<std::string>& text, QWidget* parent)
    : QWidget(parent), text_(text) {
    setFixedHeight(height);
    textView_ = new ZUVEComposerTextView(this);
    QColor placeholderColor = feedback_style::secondary();
    placeholderColor.setAlphaF(placeholderColor.alphaF() * 0.65f);
    placeholder_ = feedback_style::plainLabel(11, placeholderColor, false, false);
    placeholder_->setParent(this);
    placeholder_->setText(QString::fromUtf8(placeholderText));
    // Clicks on the placeholder reach the editor beneath it.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setContentsMargins(7, 5, 7, 5);
    placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Done before textChanged is connected, so the first fill is not written back.
    pushText(text_.get());
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string now = textView_->toPlainText().toStdString();
        placeholder_->setVisible(now.empty());
        if (now == text_.get()) return;
        writingBack_ = true;
        text_.set(now);
        writingBack_ = false;
    });
    subscription_ = text_.subscribe([this](const std::string& value) {
        if (!writingBack_) pushText(value);
    });
}

void ZUVEFeedbackTextView::pushText(const std::string& text) {
    // An equal string is left alone, so the caret and the undo history stay.
    if (textView_->toPlainText().toStdString() != text) {
        textView_->setPlainText(QString::fromStdString(text));
        textView_->moveCursor(QTextCursor::End);
    }
    placeholder_->setVisible(text.empty());
}

void ZUVEFeedbackTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    textView_->setGeometry(rect());
    placeholder_->setGeometry(0, 0, width(), placeholder_->sizeHint().height());
    // The label must stay above the editor, which fills the whole widget.
    placeholder_->raise();
}

}  // namespace vt
