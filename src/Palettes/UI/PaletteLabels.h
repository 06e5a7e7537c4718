// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vt {

// The name at the start of a control row: 11-point text, cut with "…" when long, in a column
// of max(40, 110 − indent) points so the controls of a section line up.
QLabel* makePaletteRowLabel(const QString& text, const QString& tooltip, double indent);

// A section header's title: top-level sections in 11-point semibold, nested ones in upper
// case at 9 points in the secondary colour.
QLabel* makeSectionTitleLabel(const QString& title, int level);

// A hairline between groups of rows, at least 200 points wide.
QWidget* makePaletteSeparator();

}  // namespace vt
