// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/PrintSimulationPreferencesPane.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsControls.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

// Builds one row per black-generation setting, made of a label, a slider and a number, and ends
// with a note. A row starts from the stored value; from then on each slider move is written to the
// preferences and the number is read back from them, so the text shows what was stored and not
// what the slider sent. sliders_ and valueLabels_ grow together, so one index means the same
// setting in both.
PrintSimulationPreferencesPane::PrintSimulationPreferencesPane(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), preferences_(defaults) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new settings::FormSection({}, this);
    column->addWidget(section);

    for (const BlackGenerationSlider& setting : kBlackGenerationSliders) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* label = settings::makeFormLabel(QString::fromUtf8(setting.label), row);
        // Keeps the label at its full text width when the stretching slider competes for room.
        label->setMinimumWidth(label->sizeHint().width());
        line->addWidget(label);

        auto* slider = new settings::ValueSlider(setting.minimum, setting.maximum, row);
        const double stored = preferences_.blackValue(setting);
        {
            // Showing the stored value must not write it back (clamped to the slider).
            const QSignalBlocker quiet(slider);
            slider->setRealValue(stored);
        }
        line->addWidget(slider, 1);

        // Uses the stored value and not the slider's clamped one, so a number outside the range is
        // still shown as it is.
        QLabel* value = logpanel::makeLabel(QString::fromStdString(blackValueText(stored)),
                                            logpanel::monospaced(settings::kFormText - 1), logpanel::label(), row);
        value->setFixedWidth(44);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value);

        connect(slider, &settings::ValueSlider::realValueChanged, this, [this, setting, value](double v) {
            preferences_.setBlackValue(setting, v);
            value->setText(QString::fromStdString(blackValueText(preferences_.blackValue(setting))));
        });
        sliders_.push_back(slider);
        valueLabels_.push_back(value);
        section->addRow(row);
    }
    section->addRow(settings::makeNote(QString::fromUtf8(kBlackGenerationNote)));
}

}  // namespace vt
