// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Presets/EditHistory/RawEditHistoryMenuTarget.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The content of an image's History submenu, rebuilt from disk every time it opens; the
// grid's context menu turns the items into menu entries.
class RawEditHistoryMenu {
public:
    struct Item {
        enum class Kind { current, separator, version, noVersions };
        Kind kind = Kind::separator;
        std::string title;
        bool enabled = false;
        bool checked = false;  // "Current" carries the on state
        std::optional<RawEditHistoryMenuTarget> target;       // version items: what to revert to
        std::optional<std::filesystem::path> thumbnailURL;  // version items with a thumbnail

        bool operator==(const Item&) const = default;
    };

    // The short date and time text of a version's moment (the grid's shared formatter).
    using DateTitle = std::function<std::string(Date)>;

    RawEditHistoryMenu(std::string title, std::filesystem::path imageURL)
        : title_(std::move(title)), imageURL_(std::move(imageURL)) {}

    const std::string& title() const { return title_; }
    const std::filesystem::path& imageURL() const { return imageURL_; }
    const std::vector<Item>& items() const { return items_; }

    // Refills the items: "Current", a separator, then one item per version newest first
    // (date, and " — " origin when there is one), or the disabled "No previous versions".
    // After listing versions it queues the rendering of the thumbnails they lack.
    void update(const DateTitle& dateTitle);

private:
    std::string title_;
    std::filesystem::path imageURL_;
    std::vector<Item> items_;
};

}  // namespace vt
