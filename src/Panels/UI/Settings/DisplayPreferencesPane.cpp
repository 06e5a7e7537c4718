// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/DisplayPreferencesPane.h"

#include "Panels/Settings/EditorPreferences.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QVBoxLayout>

namespace vt {

// Builds a form section whose single row is the fixed text kDisplayNote, read as UTF-8. The pane
// keeps no state and has nothing to update after construction.
DisplayPreferencesPane::DisplayPreferencesPane(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new settings::FormSection({}, this);
    column->addWidget(section);
    section->addRow(settings::makeNote(QString::fromUtf8(kDisplayNote)));
}

}  // namespace vt
