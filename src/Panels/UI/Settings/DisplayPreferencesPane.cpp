// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/DisplayPreferencesPane.h"

#include "Panels/UI/Settings/PreferencesPicker.h"
#include "Panels/UI/Settings/SettingsControls.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

DisplayPreferencesPane::DisplayPreferencesPane(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), preferences_(defaults) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new settings::FormSection({}, this);
    column->addWidget(section);

    picker_ = settings::makePicker(kColorDepthChoices, preferences_.previewColorDepth(),
                                   [this](const std::string& value) {
                                       preferences_.setPreviewColorDepth(value);
                                       refresh();
                                   });
    section->addLabelledRow("RAW preview color depth", picker_);

    edrSwitch_ = new settings::ToggleSwitch("HDR highlights (EDR)");
    edrSwitch_->setChecked(preferences_.previewEDR());
    connect(edrSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        preferences_.setPreviewEDR(on);
        refresh();
    });
    edrRow_ = section->addLabelledRow("HDR highlights (EDR)", edrSwitch_);
    edrNote_ = settings::makeNote({});
    section->addRow(edrNote_);
    depthNote_ = settings::makeNote({});
    section->addRow(depthNote_);
    refresh();
}

void DisplayPreferencesPane::refresh() {
    const bool eightBit = preferences_.isEightBit();
    edrRow_->setVisible(!eightBit);
    edrNote_->setVisible(!eightBit);
    // Coming back from 8 bit shows the value stored before.
    edrSwitch_->setChecked(preferences_.previewEDR());
    edrNote_->setText(QString::fromStdString(preferences_.edrNote()));
    depthNote_->setText(QString::fromStdString(preferences_.colorDepthNote()));
}

}  // namespace vt
