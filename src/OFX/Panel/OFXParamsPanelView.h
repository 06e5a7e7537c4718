// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the parameter panel's model asks of its window. Every call comes on the main thread
// while the model writes values into the controls (their actions must not report back).
class OFXParamsPanelView {
public:
    virtual ~OFXParamsPanelView() = default;

    // Shows the stored values of one parameter in its controls.
    virtual void updateControls(const std::string& name) = 0;
    // A pop-up takes the flag only when it has options, else it is disabled.
    virtual void setControlsEnabled(const std::string& name, bool enabled, const std::vector<std::string>& options) = 0;
    // The parameters that have a pop-up button.
    virtual std::vector<std::string> popupNames() const = 0;
    // New items of a pop-up: the options, or the single item "—" when there are none.
    virtual void replacePopupItems(const std::string& name, const std::vector<std::string>& options) = 0;
    // Whether the parameter's row is hidden; nothing when it has no row.
    virtual std::optional<bool> rowHidden(const std::string& name) const = 0;
    virtual void setRowHidden(const std::string& name, bool hidden) = 0;
    virtual void fitWindowHeight() = 0;
    // The status line's text or tool tip changed.
    virtual void statusChanged() = 0;
};

}  // namespace vt
