// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZUVEFeedbackPaletteSettings.h"

#include "Platform/Defaults/UserDefaults.h"

namespace vt {

// Keeps one observable flag in step with its stored copy: the constructor loads it, reading a
// missing value as false, and setIntroHidden publishes a change before storing it. The shared
// instance is never destroyed.
ZUVEFeedbackPaletteSettings& ZUVEFeedbackPaletteSettings::shared() {
    static auto* settings = new ZUVEFeedbackPaletteSettings();
    return *settings;
}

ZUVEFeedbackPaletteSettings::ZUVEFeedbackPaletteSettings(platform::UserDefaults* defaults) : defaults_(defaults) {
    feedback_intro_hidden.set(this->defaults().optionalBool(feedbackIntroHiddenKey).value_or(false));
}

platform::UserDefaults& ZUVEFeedbackPaletteSettings::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

void ZUVEFeedbackPaletteSettings::setIntroHidden(bool hidden) {
    feedback_intro_hidden.set(hidden);
    // Setting the published member directly would skip this write and last only as long as the
    // object.
    defaults().set(feedbackIntroHiddenKey, Value(feedback_intro_hidden.get()));
}

}  // namespace vt
