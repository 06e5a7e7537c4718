// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// One entry of the viewer's context menu, as the coordinator builds it; the view turns it into
// a platform menu whose actionable items call back into the coordinator.
struct FullscreenMenuItem {
    enum class Action {
        none,           // a separator, or an item that only opens its submenu
        setRating,      // "setRating:" with the tag as the rating
        setColorLabel,  // "setColorLabel:" with the title as the label's name
    };

    bool isSeparator = false;
    std::string title;
    Action action = Action::none;
    std::int64_t tag = 0;
    bool checked = false;
    std::vector<FullscreenMenuItem> submenu;

    static FullscreenMenuItem separator() {
        FullscreenMenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct FullscreenContextMenu {
    std::vector<FullscreenMenuItem> items;
};

}  // namespace vt
