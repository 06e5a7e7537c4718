// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFontMetricsF;

namespace vt {

// The text unchanged when it fits `maxWidth`, else its longest start that fits with "…"
// after it. Cuts only between user-perceived characters, so an accent, an emoji sequence
// or a surrogate pair is never split. `width`, when given, receives the width of what is
// returned, so that a caller need not lay the text out again to learn it.
QString ellipsize(const QString& text, const QFontMetricsF& metrics, double maxWidth, double* width = nullptr);

}  // namespace vt
