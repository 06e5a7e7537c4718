// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

namespace vt::platform {
class UserDefaults;
}

namespace vt {

// Keys of the editor settings that the Settings window writes and the RAW editor windows
// and the develop engine read.
inline constexpr const char* kRawScopeBackendKey = "RawScopeBackend";
inline constexpr const char* kRawCMYKBlackStartKey = "RawCMYKBlackStart";
inline constexpr const char* kRawCMYKBlackGammaKey = "RawCMYKBlackGamma";
inline constexpr const char* kRawCMYKBlackMaxKey = "RawCMYKBlackMax";

// One entry of a picker: what it shows and the value it stores.
struct PreferenceChoice {
    const char* title;
    const char* value;
};

// "nanovg" names the stored choice that other copies read; here that scope is drawn with Qt.
inline constexpr std::array<PreferenceChoice, 3> kScopeBackendChoices = {{
    {"Qt", "nanovg"},
    {"wgpu (soon)", "wgpu"},
    {"Off", "off"},
}};

// A slider row of the black-generation curve. The develop engine accepts a wider gamma
// (0.05 to 4) from the stored value than the slider offers.
struct BlackGenerationSlider {
    const char* label;
    const char* key;
    double minimum;
    double maximum;
    double defaultValue;
};

inline constexpr std::array<BlackGenerationSlider, 3> kBlackGenerationSliders = {{
    {"Black start", kRawCMYKBlackStartKey, 0.0, 0.95, 0.0},
    {"Black gamma", kRawCMYKBlackGammaKey, 0.2, 3.0, 1.0},
    {"Black maximum", kRawCMYKBlackMaxKey, 0.0, 1.0, 1.0},
}};

// The stored settings of the Editor and Print simulation panes over a defaults domain: each
// read gives the stored value or the default, each write stores at once. Nothing here
// applies a setting; the readers do that where the value is used.
class EditorPreferences {
public:
    explicit EditorPreferences(platform::UserDefaults& defaults) : defaults_(defaults) {}

    std::string scopeBackend() const;  // "nanovg" when unset
    void setScopeBackend(const std::string& value);

    double blackValue(const BlackGenerationSlider& slider) const;
    // Kept within the slider's range.
    void setBlackValue(const BlackGenerationSlider& slider, double value);

    // The note under the vectorscope choice, chosen by the stored value.
    std::string scopeNote() const;

private:
    platform::UserDefaults& defaults_;
};

// A slider's value label: two decimals, C locale.
std::string blackValueText(double value);

extern const char* const kBlackGenerationNote;
// The Display pane's one note. This build draws the RAW preview into an 8-bit sRGB surface on
// every screen, so the pane offers no colour depth or HDR choice that would change nothing.
extern const char* const kDisplayNote;

}  // namespace vt
