// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/ApplicationStyle.h"

#include "Platform/UI/RowBandPainting.h"

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace vt {

namespace {

// Wraps a base style and paints its scroll bars in row bands, passing other complex controls
// straight through.
class RowBandScrollBarStyle final : public QProxyStyle {
public:
    explicit RowBandScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        // The banded path dereferences both pointers, so a null one takes the plain route.
        if (control != CC_ScrollBar || !painter || !option) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The base drawing must use the painter handed to the callback; drawing with `painter`
        // would bypass the bands.
        platform::paintInRowBands(*painter, QRectF(option->rect), [&](QPainter& band) {
            QProxyStyle::drawComplexControl(control, option, &band, widget);
        });
    }
};

}  // namespace

// The proxy style takes ownership of the Fusion style, so deleting the returned object frees both.
QStyle* makeApplicationStyle() { return new RowBandScrollBarStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

}  // namespace vt
