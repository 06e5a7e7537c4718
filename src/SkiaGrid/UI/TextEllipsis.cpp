// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/TextEllipsis.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <vector>

namespace vt {

QString ellipsize(const QString& text, const QFontMetricsF& metrics, double maxWidth, double* width) {
    const double whole = metrics.horizontalAdvance(text);
    if (whole <= maxWidth) {
        if (width) *width = whole;
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    // Where each character ends, in UTF-16 units; the search runs over these, not units.
    std::vector<qsizetype> ends{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) ends.push_back(finder.position());
    std::size_t lo = 0;
    std::size_t hi = ends.size() - 1;
    // The width of the longest start found to fit; unknown (negative) until one is measured.
    double loWidth = -1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        const double midWidth = metrics.horizontalAdvance(text.left(ends[mid]) + ellipsis);
        if (midWidth <= maxWidth) {
            lo = mid;
            loWidth = midWidth;
        } else {
            hi = mid - 1;
        }
    }
    QString shown = text.left(ends[lo]) + ellipsis;
    if (width) *width = loWidth >= 0 ? loWidth : metrics.horizontalAdvance(shown);
    return shown;
}

}  // namespace vt
