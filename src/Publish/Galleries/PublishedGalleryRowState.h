// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/PublishedGalleryEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

class PublishedGalleriesViewModel;

// What one row of the Published Galleries window shows and offers, from its entry and the
// model's state; the window only draws it.
struct PublishedGalleryRowState {
    enum class Action { copyLink, openLink, invite, toggleLinkAccess, republish, unpublish, removeFromList };
    struct Button {
        std::string title;
        Action action;
        bool operator==(const Button&) const = default;
    };
    // A separator has an empty title.
    struct MenuItem {
        std::string title;
        std::optional<Action> action;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };

    std::optional<std::string> progress;  // "Unpublishing…" or the republish text; replaces the buttons
    std::vector<Button> buttons;
    std::optional<std::string> error;
    std::vector<MenuItem> menu;

    static PublishedGalleryRowState make(const PublishedGalleryEntry& entry, const PublishedGalleriesViewModel& model);
    // The access the menu's access item asks for.
    static PublishLinkAccess toggledAccess(const PublishedGalleryEntry& entry);
};

}  // namespace vt
