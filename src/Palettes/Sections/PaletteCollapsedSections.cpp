// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Sections/PaletteCollapsedSections.h"

namespace vt {

// Keeps the folded sections as a set of joined path keys, loaded at construction and written back
// whole after each change. Visibility is worked out per query from the keys of a path's leading
// parts, so folding a parent leaves its children's own states intact. The defaults object is held
// by reference and must outlive this one.
PaletteCollapsedSections::PaletteCollapsedSections(std::optional<std::string> defaultsKey,
                                                   platform::UserDefaults& defaults)
    : defaultsKey_(std::move(defaultsKey)), defaults_(defaults) {
    if (!defaultsKey_) return;
    if (const auto stored = defaults_.stringArray(*defaultsKey_)) collapsed_.insert(stored->begin(), stored->end());
}

bool PaletteCollapsedSections::isCollapsed(const PaletteSectionPath& section) const {
    return collapsed_.count(paletteSectionKey(section)) > 0;
}

bool PaletteCollapsedSections::isVisible(const PaletteSectionPath& path, bool isSection) const {
    // For the path A, B a header tests only A, while a row tests A and then A, B. The check for an
    // empty path keeps the unsigned size() - 1 from wrapping round.
    const std::size_t ancestors = isSection ? (path.empty() ? 0 : path.size() - 1) : path.size();
    for (std::size_t k = 1; k <= ancestors; ++k)
        if (collapsed_.count(paletteSectionKey(path, k))) return false;
    return true;
}

void PaletteCollapsedSections::setExpanded(const PaletteSectionPath& section, bool expanded) {
    const std::string key = paletteSectionKey(section);
    if (expanded)
        collapsed_.erase(key);
    else
        collapsed_.insert(key);
    save();
}

void PaletteCollapsedSections::setAllExpanded(bool expand, const std::vector<PaletteSectionPath>& sections) {
    // Clearing ignores the given list, so expanding works even with an empty one.
    if (expand)
        collapsed_.clear();
    else
        for (const PaletteSectionPath& section : sections) collapsed_.insert(paletteSectionKey(section));
    save();
}

void PaletteCollapsedSections::save() {
    if (!defaultsKey_) return;
    if (collapsed_.empty()) {
        defaults_.remove(*defaultsKey_);
        return;
    }
    Value::Array keys;
    for (const std::string& key : collapsed_) keys.emplace_back(key);  // std::set keeps them sorted
    defaults_.set(*defaultsKey_, Value(std::move(keys)));
}

}  // namespace vt
