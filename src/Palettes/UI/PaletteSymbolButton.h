// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace vt {

// A borderless image-only button of a palette's chrome that draws its symbol itself, in the
// secondary text colour. It never takes the keyboard focus, so clicking it leaves the focus
// where the user had it.
class PaletteSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Symbol { xmark, lines };

    PaletteSymbolButton(Symbol symbol, const QString& description, QSize size, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
};

// The close button at the leading end of the header.
class PBPaletteCloseButton : public PaletteSymbolButton {
    Q_OBJECT
public:
    explicit PBPaletteCloseButton(QWidget* parent = nullptr);
};

// The options button at the trailing end of the title row.
class PBPaletteOptionsButton : public PaletteSymbolButton {
    Q_OBJECT
public:
    explicit PBPaletteOptionsButton(QWidget* parent = nullptr);
};

}  // namespace vt
