// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class QColorDialog;

namespace vt {

// A swatch of a colour; a click opens a colour chooser whose changes apply as the user
// picks.
class PBPaletteColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit PBPaletteColorWell(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColorDialog* chooser() const;

    QSize sizeHint() const override;

signals:
    // Only for changes the user makes.
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openChooser();

    QColor color_ = Qt::white;
    QPointer<QColorDialog> chooser_;
};

}  // namespace vt
