// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

namespace vt::settings {

// Draws a symbol of the Settings window ("icloud", "folder", "display",
// "slider.horizontal.3", "printer", "puzzlepiece.extension", "lock.fill") centred in
// `box`, in one colour. An unknown name draws nothing.
void paintSettingsSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour);

// A symbol as a widget of fixed size.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, const QColor& colour, QSize size, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    const QColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor colour_;
};

}  // namespace vt::settings
