// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/EditHistory/RawEditHistoryMenu.h"

#include "Presets/EditHistory/RawEditHistory.h"

namespace vt {

// Rebuilds the submenu's items from the versions on disk, ending early with a disabled placeholder
// when there are none.
void RawEditHistoryMenu::update(const DateTitle& dateTitle) {
    using Kind = Item::Kind;
    items_.clear();
    items_.push_back(Item{Kind::current, "Current", false, true, std::nullopt, std::nullopt});
    // A default Item is a disabled separator.
    items_.push_back(Item{});

    const std::vector<RawEditHistory::Version> versions = RawEditHistory::versions(imageURL_);
    if (versions.empty()) {
        items_.push_back(Item{Kind::noVersions, "No previous versions", false, false, std::nullopt, std::nullopt});
        return;
    }
    for (const RawEditHistory::Version& version : versions) {
        std::string title = dateTitle(version.savedAt);
        if (version.origin) title += " — " + *version.origin;
        items_.push_back(Item{Kind::version, std::move(title), true, false,
                              RawEditHistoryMenuTarget(imageURL_, version.url), version.thumbnailURL});
    }
    // Queued after the items are built, so a thumbnail rendered by this call can only appear at a
    // later update.
    RawEditHistory::refreshThumbnails(imageURL_);
}

}  // namespace vt
