// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/EditorPreferencesPane.h"

#include "Panels/UI/Settings/PreferencesPicker.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

// Offers the choices for the vectorscope backend in a picker, with a note below that describes the
// current one. The picker starts from the stored preference, and a new pick goes back through the
// same preferences_ object.
EditorPreferencesPane::EditorPreferencesPane(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), preferences_(defaults) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new settings::FormSection({}, this);
    column->addWidget(section);

    picker_ = settings::makePicker(kScopeBackendChoices, preferences_.scopeBackend(),
                                   [this](const std::string& value) {
                                       // Store first, then read the note: scopeNote() takes no
                                       // argument and answers from preferences_.
                                       preferences_.setScopeBackend(value);
                                       note_->setText(QString::fromStdString(preferences_.scopeNote()));
                                   });
    section->addLabelledRow("Vectorscope", picker_);
    note_ = settings::makeNote(QString::fromStdString(preferences_.scopeNote()));
    section->addRow(note_);
}

}  // namespace vt
