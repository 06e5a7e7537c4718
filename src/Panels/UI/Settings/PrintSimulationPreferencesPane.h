// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/EditorPreferences.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace vt {

namespace settings {
class ValueSlider;
}

// The "Print simulation" pane: the black-generation curve of the CMYK separation, one slider
// row per setting, written while the slider moves.
class PrintSimulationPreferencesPane : public QWidget {
    Q_OBJECT
public:
    explicit PrintSimulationPreferencesPane(platform::UserDefaults& defaults, QWidget* parent = nullptr);

    // In the order of kBlackGenerationSliders.
    const std::vector<settings::ValueSlider*>& sliders() const { return sliders_; }
    const std::vector<QLabel*>& valueLabels() const { return valueLabels_; }

private:
    EditorPreferences preferences_;
    std::vector<settings::ValueSlider*> sliders_;
    std::vector<QLabel*> valueLabels_;
};

}  // namespace vt
