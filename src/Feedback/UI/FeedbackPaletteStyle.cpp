// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackPaletteStyle.h"

#include "Platform/UI/SystemFont.h"

#include <QLabel>

namespace vt::feedback_style {

QFont font(double size, QFont::Weight weight) { return platform::systemFont(size, weight); }

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* plainLabel(double fontSize, const QColor& color, bool wrap, bool selectable) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(fontSize));
    label->setWordWrap(wrap);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLabelColor(label, color);
    return label;
}

QString plainToolTip(const QString& text) {
    // Qt guesses rich text from the first tag it sees; escaped text inside a paragraph that
    // keeps white space is shown exactly as given.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace vt::feedback_style
