// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/UI/PanelCards.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace vt::settings {

// The Settings window's tint: sRGB (1.0, 0.7, 0.0), also the lock of a location that
// cannot be opened.
inline QColor amber() { return QColor::fromRgbF(1.0f, 0.7f, 0.0f, 1.0f); }

// Text sizes in points: form labels, notes (caption), the pane heading.
inline constexpr double kFormText = 13;
inline constexpr double kCaption = 10;
inline constexpr double kHeading = 15;

// A note under a control: caption font, secondary colour, wrapping onto as many lines as
// it needs.
QLabel* makeNote(const QString& text, QWidget* parent = nullptr);
// A form label in the standard font.
QLabel* makeFormLabel(const QString& text, QWidget* parent = nullptr);

// One section of a grouped form: a rounded card holding rows, with an optional header
// above it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    // Adds a full-width row.
    void addRow(QWidget* row);
    // Adds "label … control": the label on the leading side, the control on the trailing.
    QWidget* addLabelledRow(const QString& label, QWidget* control);

private:
    logpanel::Card* card_;
};

// Gives a widget tree the window's dark look with the amber tint.
void applySettingsPalette(QWidget* widget);

}  // namespace vt::settings
