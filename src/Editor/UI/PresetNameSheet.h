// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace vt {

// The sheet on an editor window that asks for a preset's name: a message, an explanation, a
// 260 × 24 name field ("Preset name") filled with a suggestion, and "Save" / "Cancel". The
// completion gets the text as typed on "Save", nothing otherwise.
struct PresetNameSheet {
    std::string message;
    std::string informativeText;
    std::string suggestedName;

    using Completion = std::function<void(std::optional<std::string> name)>;
    using Presenter = std::function<void(QWidget* window, const PresetNameSheet& sheet, Completion completion)>;

    // How the sheet is shown; tests replace it. Default: a window-modal dialog.
    static Presenter& presenter();

    void beginOn(QWidget* window, Completion completion) const { presenter()(window, *this, std::move(completion)); }
};

}  // namespace vt
