// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/SettingsStyle.h"

#include "Panels/UI/LogPanelStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vt::settings {

// Gives the settings panes their common look: labels, a dark palette, and sections that put rows
// on a card under an optional header. addLabelledRow builds its row and passes it to addRow, so
// both kinds of row stack in the order of the calls.
QLabel* makeNote(const QString& text, QWidget* parent) {
    QLabel* note = logpanel::makeLabel(text, logpanel::font(kCaption), logpanel::secondary(), parent);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return note;
}

QLabel* makeFormLabel(const QString& text, QWidget* parent) {
    return logpanel::makeLabel(text, logpanel::font(kFormText), logpanel::label(), parent);
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Without a header no label is made, so neither an empty line nor its spacing stands above the
    // card.
    if (!header.isEmpty()) {
        QLabel* title = logpanel::makeLabel(header, logpanel::font(11, QFont::DemiBold), logpanel::secondary(), this);
        title->setContentsMargins(4, 0, 0, 0);
        column->addWidget(title);
    }
    card_ = new logpanel::Card(logpanel::whiteAt(0.05), 8, 10, 8, this);
    // Rows take the card's whole width, so notes wrap at its edge.
    card_->column()->setAlignment(Qt::AlignTop);
    column->addWidget(card_);
}

// Adding the row to the layout also gives it a parent, so callers may create rows without one.
void FormSection::addRow(QWidget* row) { card_->column()->addWidget(row); }

// Takes the control over from any earlier parent and returns the row, so the caller can hide or
// disable label and control together.
QWidget* FormSection::addLabelledRow(const QString& label, QWidget* control) {
    auto* row = new QWidget(card_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(makeFormLabel(label, row));
    line->addStretch(1);
    control->setParent(row);
    line->addWidget(control);
    addRow(row);
    return row;
}

void applySettingsPalette(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, QColor(30, 30, 32));
    p.setColor(QPalette::WindowText, logpanel::label());
    p.setColor(QPalette::Base, QColor(44, 44, 46));
    p.setColor(QPalette::AlternateBase, QColor(52, 52, 54));
    p.setColor(QPalette::Text, logpanel::label());
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, logpanel::label());
    p.setColor(QPalette::Highlight, amber());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, logpanel::secondary());
    // The calls above name no colour group and so set all of them; the disabled colours must come
    // after or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, logpanel::secondary());
    p.setColor(QPalette::Disabled, QPalette::WindowText, logpanel::secondary());
    p.setColor(QPalette::Disabled, QPalette::Text, logpanel::secondary());
    widget->setPalette(p);
}

}  // namespace vt::settings
