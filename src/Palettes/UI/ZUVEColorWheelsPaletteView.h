// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <QWidget>

#include <array>
#include <vector>

class QLabel;
class QPushButton;

namespace vt {

class ZUVEColorWheelColumn;
class ZUVEColorWheelsVM;

// The colour-grading palette's content, 712 points wide: the four wheels in a row above a
// footer with the usage hint (or the model's note) and the Reset button. Disabled and
// dimmed while no editor is attached.
class ZUVEColorWheelsPaletteView : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEColorWheelsPaletteView(ZUVEColorWheelsVM& vm, QWidget* parent = nullptr);

    static constexpr int kWidth = 712;

    ZUVEColorWheelColumn* column(int index) const { return columns_[static_cast<std::size_t>(index)]; }
    QLabel* footerText() const { return footerText_; }
    QPushButton* resetButton() const { return reset_; }

private:
    void refresh();

    ZUVEColorWheelsVM& vm_;
    std::array<ZUVEColorWheelColumn*, 4> columns_{};
    QLabel* footerText_;
    QPushButton* reset_;
    std::vector<platform::Subscription> subscriptions_;
};

// What the colour-grading palette hosts: the view on the shared model, which it flushes when
// it disappears so an open gesture is committed.
class ZUVEColorWheelsPaletteRoot : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEColorWheelsPaletteRoot(QWidget* parent = nullptr);
    ZUVEColorWheelsPaletteView* view() const { return view_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ZUVEColorWheelsPaletteView* view_;
};

}  // namespace vt
