// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/PreferencesPane.h"

#include <QAbstractButton>

namespace vt {

// A row of the Settings window's pane list: symbol on a small rounded square, then the
// title; the selected row stands on amber with black text. The whole row is the click
// target; it takes no keyboard focus.
class PreferencesPaneRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit PreferencesPaneRow(PreferencesPane pane, QWidget* parent = nullptr);

    PreferencesPane pane() const { return pane_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    // The width a row needs to show its whole title, selected (semibold).
    int fullWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreferencesPane pane_;
    bool selected_ = false;
};

}  // namespace vt
