// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/LogPanelStyle.h"

#include "Platform/UI/SystemFont.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace vt::logpanel {

// Makes the fonts, labels, dividers and symbol glyphs that the panes share. Colours reach labels
// and dividers through their palettes, while css() serves widgets coloured by a style sheet. The
// functions keep no state, and a widget made without a parent belongs to the caller until a layout
// or parent takes it.
QFont font(double size, QFont::Weight weight) { return platform::systemFont(size, weight); }

QFont monospaced(double size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The first family installed is used, with the generic name as the fallback.
    f.setFamilies({"DejaVu Sans Mono", "Monospace"});
    // Sizes are in the views' points, one per logical pixel, like systemFont's.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Alpha is written on the 0 to 255 scale, so secondary() gives "rgba(255,255,255,140)".
QString css(const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool selectable) {
    auto* label = new QLabel(text, parent);
    // Left to detect the format, QLabel would render a file name or metadata value containing tags
    // as rich text instead of showing it literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is nothing but its background, so without the fill it would be invisible. The
    // colour's alpha is int(0.1 * 255 + 0.5) = 26.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, whiteAt(0.1));
    line->setPalette(p);
    return line;
}

QWidget* panelSectionHeader(const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(13);
    layout->addWidget(makeDivider());
    layout->addWidget(makeLabel(title.toUpper(), font(10, QFont::DemiBold), secondary()));
    return box;
}

// Filled and outlined variants share one glyph. An unknown name gives an empty string, so its
// label shows nothing.
QString symbolGlyph(const QString& name) {
    if (name == "checkmark.circle" || name == "checkmark.circle.fill") return QString::fromUtf8("✓");
    if (name == "circle.dashed") return QString::fromUtf8("◌");
    if (name == "info.circle") return QString::fromUtf8("ⓘ");
    if (name == "doc.text" || name == "doc.text.fill") return QString::fromUtf8("▤");
    if (name == "camera") return QString::fromUtf8("◉");
    if (name == "dial.high") return QString::fromUtf8("◔");
    if (name == "photo") return QString::fromUtf8("▣");
    if (name == "calendar") return QString::fromUtf8("▦");
    if (name == "location") return QString::fromUtf8("➤");
    return {};
}

}  // namespace vt::logpanel
