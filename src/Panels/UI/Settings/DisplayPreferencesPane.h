// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/EditorPreferences.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace vt {

namespace settings {
class ToggleSwitch;
}

// The "Display" pane: the RAW preview's colour depth and, unless it is 8 bit, the EDR switch.
class DisplayPreferencesPane : public QWidget {
    Q_OBJECT
public:
    explicit DisplayPreferencesPane(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    QComboBox* colorDepthPicker() const { return picker_; }
    settings::ToggleSwitch* edrSwitch() const { return edrSwitch_; }

private:
    void refresh();

    EditorPreferences preferences_;
    QComboBox* picker_;
    QWidget* edrRow_;
    settings::ToggleSwitch* edrSwitch_;
    QLabel* edrNote_;
    QLabel* depthNote_;
};

}  // namespace vt
