// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/HSLCurvePointEntry.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace vt {

class ZUVEHSLCurveBody;
class ZUVEHSLCurveField;
class ZUVEHSLCurvesVM;
class ZUVEPaletteDragSurface;

// The HSL-curves palette's content, a column 460 points wide: a header row (the mode's
// title, the six mode buttons, expand, reset-curve and a menu with "Reset All Curves"), the
// curve-editing surface, and a controls row (quick points, the selected point's input and
// output as numbers, delete, Reset). All state is the view model's; the views follow its
// published changes and call its operations. Removing the column from the display closes an
// open gesture.
class ZUVEHSLCurvesPaletteView : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEHSLCurvesPaletteView(ZUVEHSLCurvesVM& vm, QWidget* parent = nullptr);

    static constexpr int kWidth = 460;

    ZUVEHSLCurveBody* body() const { return body_; }
    ZUVEPaletteDragSurface* curveSurface() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* targetLabel() const { return target_; }
    QAbstractButton* modeButton(int raw) const { return modeButtons_[static_cast<std::size_t>(raw)]; }
    QAbstractButton* expandButton() const { return expand_; }
    QAbstractButton* resetCurveButton() const { return resetCurve_; }
    QMenu* moreMenu() const { return moreMenu_; }
    QAbstractButton* eyedropperButton() const { return eyedropper_; }
    const std::vector<QAbstractButton*>& quickPointButtons() const { return quickPoints_; }
    QLabel* inputLabel() const { return inputLabel_; }
    QLabel* outputLabel() const { return outputLabel_; }
    ZUVEHSLCurveField* inputField() const { return inputField_; }
    ZUVEHSLCurveField* outputField() const { return outputField_; }
    QAbstractButton* deleteButton() const { return delete_; }
    QPushButton* resetButton() const { return reset_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildQuickPoints();

    ZUVEHSLCurvesVM& vm_;
    HSLCurvePointEntry entry_;
    QLabel* title_;
    QLabel* target_;
    std::vector<QAbstractButton*> modeButtons_;
    QAbstractButton* expand_;
    QAbstractButton* resetCurve_;
    QMenu* moreMenu_;
    ZUVEHSLCurveBody* body_;
    QAbstractButton* eyedropper_;
    QHBoxLayout* quickRow_;
    std::vector<QAbstractButton*> quickPoints_;
    int quickPointsMode_ = -1;
    QLabel* inputLabel_;
    QLabel* outputLabel_;
    ZUVEHSLCurveField* inputField_;
    ZUVEHSLCurveField* outputField_;
    QAbstractButton* delete_;
    QPushButton* reset_;
    std::vector<platform::Subscription> subscriptions_;
};

// What the HSL-curves palette hosts: the view on the shared model.
class ZUVEHSLCurvesPaletteRoot : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEHSLCurvesPaletteRoot(QWidget* parent = nullptr);
    ZUVEHSLCurvesPaletteView* view() const { return view_; }

private:
    ZUVEHSLCurvesPaletteView* view_;
};

}  // namespace vt
