// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

namespace vt {

namespace platform {
class UserDefaults;
}

inline constexpr const char* feedbackIntroHiddenKey = "ZUVEFeedbackIntroHidden";

// Whether the palette's introduction is hidden, kept in the user defaults. Main thread.
class ZUVEFeedbackPaletteSettings {
public:
    static ZUVEFeedbackPaletteSettings& shared();
    // null: the standard defaults.
    explicit ZUVEFeedbackPaletteSettings(platform::UserDefaults* defaults = nullptr);

    platform::Published<bool> feedback_intro_hidden{false};

    void setIntroHidden(bool hidden);

private:
    platform::UserDefaults& defaults() const;
    platform::UserDefaults* defaults_;
};

}  // namespace vt
