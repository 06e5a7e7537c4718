// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Activity/SyncActivityTexts.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <initializer_list>

class QLabel;

namespace vt::syncactivity {

QColor dotColour(Dot dot);
// A filled circle 8 by 8.
QWidget* makeDot(Dot dot);
// A picture scaled to fill a rounded square, or the placeholder fill without one.
QWidget* makeRoundedThumb(const QImage& image, int side, double radius, const QColor& placeholder,
                          const QString& placeholderGlyph = {});

// A row of the tab: the label in a 74-wide column at its trailing edge, the items 8 apart,
// then flexible space.
QWidget* labeledRow(const QString& label, std::initializer_list<QWidget*> items);
// A labelled row whose content is one dimmed message at `size` points.
QWidget* messageRow(const QString& label, const QString& message, double size = 12);
// A labelled row whose content is one dimmed line of text.
QWidget* valueRow(const QString& label, const QString& value);
// A dot and a text.
QWidget* dotTextRow(const QString& label, const DotText& value, const QColor& textColour, double size = 12,
                    bool semibold = false, int maxLines = 1);

}  // namespace vt::syncactivity
