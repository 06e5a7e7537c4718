// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Sections/PaletteSectionPath.h"
#include "Platform/Defaults/UserDefaults.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// Which sections of a palette's section stack are folded, kept under a defaults key of the
// palette's choosing as a sorted array of section keys, so each palette comes back as the
// user left it. The value is removed rather than stored empty when nothing is folded.
class PaletteCollapsedSections {
public:
    // Reads the stored keys once. No key, no value, or a value that is not an array of
    // strings gives an empty set. Without a key nothing is ever stored.
    explicit PaletteCollapsedSections(std::optional<std::string> defaultsKey,
                                      platform::UserDefaults& defaults = platform::UserDefaults::standard());

    const std::optional<std::string>& defaultsKey() const { return defaultsKey_; }
    const std::set<std::string>& keys() const { return collapsed_; }
    bool isCollapsed(const PaletteSectionPath& section) const;

    // A section header is hidden only by a folded ancestor (it stays visible when it is
    // itself folded); a row is hidden when its own section or any ancestor is folded.
    bool isVisible(const PaletteSectionPath& path, bool isSection) const;

    // Records one section's new state and stores the set.
    void setExpanded(const PaletteSectionPath& section, bool expanded);
    // Expanding all clears the set, keys of sections no longer shown included; collapsing
    // all adds the given sections' keys to those already there. Stores the set.
    void setAllExpanded(bool expand, const std::vector<PaletteSectionPath>& sections);

private:
    void save();

    std::optional<std::string> defaultsKey_;
    platform::UserDefaults& defaults_;
    std::set<std::string> collapsed_;
};

}  // namespace vt
