// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/EditorPreferences.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace vt {

// The "Editor" pane: which backend draws the RAW editor's vectorscope.
class EditorPreferencesPane : public QWidget {
    Q_OBJECT
public:
    explicit EditorPreferencesPane(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    QComboBox* scopePicker() const { return picker_; }

private:
    EditorPreferences preferences_;
    QComboBox* picker_;
    QLabel* note_;
};

}  // namespace vt
