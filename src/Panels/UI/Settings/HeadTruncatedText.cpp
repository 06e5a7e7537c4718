// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/HeadTruncatedText.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace vt {

// Fits a text into a limited number of lines by dropping characters from its head. Each resize
// measures the text at the viewport's width, puts the fitting form into the document and fixes the
// widget's height to the lines used. The full text is kept apart and never altered, so widening
// brings characters back. Measuring uses the widget's font and wrap mode, and the zero document
// margin keeps its width equal to the one the editor wraps at.
HeadTruncatedText::HeadTruncatedText(const QString& text, int maxLines, QWidget* parent)
    : QTextEdit(parent), full_(text), maxLines_(std::max(1, maxLines)) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setPlainText(full_);
}

int HeadTruncatedText::linesAt(const QString& text, int width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString HeadTruncatedText::shownText(int width) const {
    if (width <= 0 || linesAt(full_, width) <= maxLines_) return full_;
    // The fewest characters dropped from the head that make the rest fit.
    const QString ellipsis = QStringLiteral("\u2026");
    // Binary search for the cut; it starts at 1 because the whole text is known not to fit. With
    // 10 characters the first try drops 5: if the rest fits, high becomes 5, otherwise low becomes
    // 6. If nothing fits, low reaches the size and the ellipsis stands alone.
    int low = 1, high = int(full_.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        if (linesAt(ellipsis + full_.mid(mid), width) <= maxLines_) high = mid;
        else low = mid + 1;
    }
    return ellipsis + full_.mid(low);
}

QSize HeadTruncatedText::sizeHint() const {
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(full_) + 4;
    const int lines = std::clamp(width() > 0 ? linesAt(full_, width()) : 1, 1, maxLines_);
    return {w, lines * metrics.lineSpacing() + 2};
}

QSize HeadTruncatedText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {60, metrics.lineSpacing() + 2};
}

void HeadTruncatedText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    relayout();
}

void HeadTruncatedText::relayout() {
    const int width = viewport()->width();
    const QString shown = shownText(width);
    // Setting the text resets the cursor and selection, so an unchanged text is left alone.
    if (shown != toPlainText()) setPlainText(shown);
    const QFontMetrics metrics(font());
    const int lines = std::clamp(linesAt(shown, width), 1, maxLines_);
    const int height = lines * metrics.lineSpacing() + 2;
    // Changing the height causes another resize, which leads back here; the comparison ends that
    // loop once the height is settled.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

}  // namespace vt
