// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace vt {

// The open panel on an editor window for one `.cube` file ("Choose a .cube LUT"). The
// completion gets the chosen file, or nothing when the user cancels.
struct LUTFileChooser {
    using Completion = std::function<void(std::optional<std::filesystem::path> file)>;
    using Presenter = std::function<void(QWidget* window, Completion completion)>;

    // How the panel is shown; tests replace it. Default: a window-modal file dialog.
    static Presenter& presenter();
};

}  // namespace vt
