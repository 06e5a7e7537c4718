// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

struct GridMenu;

// One entry of a grid context menu as plain data, so that the menus can be read and driven
// without a display; GridMenuAdapter turns it into a QMenu.
struct GridMenuItem {
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    std::string title;
    // The command's name ("setRatingAction:"); empty for an item without action.
    std::string action;
    // A bare key shown beside the title; modifiers are never added.
    std::string keyEquivalent;
    std::int64_t tag = 0;
    bool checked = false;
    bool enabled = true;
    // The file the item acts on, captured when the menu was built.
    std::optional<std::filesystem::path> representedURL;
    // A title drawn in this colour (0xAARRGGBB).
    std::optional<std::uint32_t> titleColor;
    // A 12 × 12 filled circle in this colour (0xAARRGGBB) beside the title.
    std::optional<std::uint32_t> swatchColor;
    // An image beside the title, drawn at this size in points.
    std::optional<platform::Picture> image;
    std::optional<std::filesystem::path> imageFile;  // a PNG, loaded when the menu is shown
    double imageWidth = 0;
    double imageHeight = 0;
    std::shared_ptr<GridMenu> submenu;
    // Runs the command; unset for items without action.
    std::function<void()> perform;

    static GridMenuItem separator() {
        GridMenuItem item;
        item.kind = Kind::separator;
        return item;
    }
};

struct GridMenu {
    std::string title;
    std::vector<GridMenuItem> items;
    // Called just before the menu opens, to refill it.
    std::function<void(GridMenu&)> needsUpdate;

    // The item with this title among the direct items, or null.
    const GridMenuItem* item(const std::string& title) const {
        for (const auto& entry : items)
            if (entry.kind != GridMenuItem::Kind::separator && entry.title == title) return &entry;
        return nullptr;
    }
    GridMenuItem* item(const std::string& title) {
        return const_cast<GridMenuItem*>(static_cast<const GridMenu&>(*this).item(title));
    }
    // One line per item: the title (or "---"), then "[x]" when checked, "⌨<key>" and
    // "(disabled)"; submenu items indented below their parent. For tests and logs.
    std::string dump(int indent = 0) const {
        std::string text;
        for (const auto& entry : items) {
            text += std::string(std::size_t(indent) * 2, ' ');
            if (entry.kind == GridMenuItem::Kind::separator) {
                text += "---\n";
                continue;
            }
            text += entry.title;
            if (entry.checked) text += " [x]";
            if (!entry.keyEquivalent.empty()) text += " \u2328" + entry.keyEquivalent;
            if (!entry.enabled) text += " (disabled)";
            text += "\n";
            if (entry.submenu) text += entry.submenu->dump(indent + 1);
        }
        return text;
    }
};

}  // namespace vt
