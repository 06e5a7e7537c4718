// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's context menus: one layout for folders, one for images.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaGrid/Host/GridBadgeValues.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Every picture in the History submenu gets this height; the width of the current one is worked
// out from its proportions.
constexpr double kHistoryThumbnailHeight = 28;
// The originals request stands out in orange.
constexpr std::uint32_t kRequestOriginalColor = 0xFFC66633;
// Swatch for a label whose name has no color of its own in labelColorForName.
constexpr std::uint32_t kSystemGray = 0xFF8E8E93;

// The digits repeat what labelForKey accepts in the key handling, where purple has no key. The
// return after the switch covers a value outside the named labels.
const char* shortcutForLabel(XMPColorLabel label) {
    switch (label) {
        case XMPColorLabel::red: return "6";
        case XMPColorLabel::yellow: return "7";
        case XMPColorLabel::green: return "8";
        case XMPColorLabel::blue: return "9";
        case XMPColorLabel::purple: return "";
    }
    return "";
}

}  // namespace

// Uses the reentrant localtime_r, so no shared time buffer is involved. In the plain C locale the
// result looks like 03/09/24 14:05. If the text did not fit the buffer, strftime would return 0
// and the title would be empty.
std::string SkiaGridCoordinator::shortDateTime(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[128];
    // The locale's own date form, then hours and minutes.
    const std::size_t length = std::strftime(text, sizeof text, "%x %H:%M", &local);
    return std::string(text, length);
}

// Builds an entry whose command runs on the coordinator with its own copy of the URL, so it does
// not depend on the grid item still existing when it is picked.
GridMenuItem SkiaGridCoordinator::menuAction(std::string title, std::string action, const fs::path& url,
                                             std::function<void(SkiaGridCoordinator&, const fs::path&)> command) {
    GridMenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.representedURL = url;
    // The weak reference keeps an open menu from holding the coordinator alive, and a pick after
    // the coordinator is gone does nothing. It works only while a shared_ptr owns the coordinator;
    // otherwise the lock fails and the command never runs.
    item.perform = [weak = weak_from_this(), url, command = std::move(command)] {
        if (auto self = weak.lock()) command(*self, url);
    };
    return item;
}

// A null item gives an empty menu. Images branch off to imageMenu, so the rest handles folders
// only.
GridMenu SkiaGridCoordinator::buildContextMenu(const GridItemRef& item) {
    if (!item) return {};
    if (!item->isFolder) return imageMenu(item->url());

    GridMenu menu;
    const fs::path folder = item->url();
    menu.items.push_back(menuAction("Open", "folderMenuOpen:", folder,
                                    [](SkiaGridCoordinator& self, const fs::path& url) { self.folderMenuOpen(url); }));
    menu.items.push_back(menuAction("Show in File Manager", "folderMenuShowInFinder:", folder,
                                    [](SkiaGridCoordinator& self, const fs::path& url) { self.showInFinder(url); }));
    if (services_.commands.folderShareMenuItems) {
        auto shareItems = services_.commands.folderShareMenuItems(folder);
        // The separator is added only when the host returned at least one share item, so the menu
        // never ends in a bare line.
        if (!shareItems.empty()) {
            menu.items.push_back(GridMenuItem::separator());
            for (auto& shareItem : shareItems) menu.items.push_back(std::move(shareItem));
        }
    }
    return menu;
}

// Published state, targets, rating and label are read while the menu is built, so the entries and
// check marks show the state at that moment. The commands themselves run later, with the clicked
// image's URL.
GridMenu SkiaGridCoordinator::imageMenu(const fs::path& url) {
    using Self = SkiaGridCoordinator;
    const auto& commands = services_.commands;
    GridMenu menu;
    auto& items = menu.items;
    items.push_back(menuAction("Edit", "editAction:", url, [](Self& self, const fs::path& u) {
        self.openInEditor(u, false);
    }));
    // Both edit entries go through openInEditor and differ only in the flag they pass.
    items.push_back(menuAction("Edit (LibRaw Engine)", "editAppleAction:", url, [](Self& self, const fs::path& u) {
        self.openInEditor(u, true);
    }));

    // The submenu starts without items and is filled through needsUpdate, so building the context
    // menu does not have to read the edit history.
    GridMenuItem history;
    history.title = "History";
    history.kind = GridMenuItem::Kind::submenu;
    history.submenu = std::make_shared<GridMenu>();
    history.submenu->title = "History";
    // The submenu arrives as an argument. Capturing its shared_ptr here instead would make it own
    // itself through its callback, and it would never be freed.
    history.submenu->needsUpdate = [weak = weak_from_this(), url](GridMenu& submenu) {
        if (auto self = weak.lock()) self->fillHistoryMenu(submenu, url);
    };
    items.push_back(std::move(history));
    items.push_back(GridMenuItem::separator());

    items.push_back(menuAction("Publish Online\u2026", "publishOnlineAction:", url,
                               [](Self& self, const fs::path& u) { self.publishOnlineAction(u); }));
    if (isWebPublished(url)) {
        items.push_back(menuAction("Open Web Page", "openWebPageAction:", url,
                                   [](Self& self, const fs::path& u) { self.openWebPageAction(u); }));
        items.push_back(menuAction("Copy Web Link", "copyWebLinkAction:", url,
                                   [](Self& self, const fs::path& u) { self.copyWebLinkAction(u); }));
    }
    // The number of targets decides between singular and plural titles: one image gives "Request
    // Original", two or more give "Request Originals".
    const auto targets = commandTargets(url);
    const bool plural = targets.size() >= 2;
    // An unset host hook hides the entry. This check asks about the clicked image alone, while the
    // shared folder check below takes all the targets.
    if (commands.canRequestOriginal && commands.canRequestOriginal(url)) {
        auto request = menuAction(plural ? "Request Originals from the Other Computer" : "Request Original from the Other Computer",
                                  "requestOriginalAction:", url,
                                  [](Self& self, const fs::path& u) { self.requestOriginalAction(u); });
        request.titleColor = kRequestOriginalColor;
        items.push_back(std::move(request));
    }
    if (commands.anyInSharedFolder && commands.anyInSharedFolder(targets)) {
        items.push_back(menuAction(plural ? "Send Originals to Cloud Share" : "Send Original to Cloud Share",
                                   "sendOriginalToShareAction:", url,
                                   [](Self& self, const fs::path& u) { self.sendOriginalToShareAction(u); }));
    }
    items.push_back(GridMenuItem::separator());

    items.push_back(menuAction("Show in File Manager", "showInFinder:", url,
                               [](Self& self, const fs::path& u) { self.showInFinder(u); }));
    items.push_back(menuAction("Rename\u2026", "renameAction:", url, [](Self& self, const fs::path& u) {
        // The host's command is looked up when the entry is picked, not when the menu is built,
        // and the built-in rename is the fallback. The Retouch Atelier and Photoshop entries work
        // the same way.
        if (self.services_.commands.renameImage) self.services_.commands.renameImage(u);
        else self.rename(u);
    }));
    items.push_back(menuAction("Open in Retouch Atelier", "openInRetouchAtelierAction:", url,
                               [](Self& self, const fs::path& u) {
                                   if (self.services_.commands.openInRetouchAtelier)
                                       self.services_.commands.openInRetouchAtelier(u);
                                   else self.openInRetouchAtelier(u);
                               }));
    items.push_back(menuAction("Open in Photoshop", "openInPhotoshopAction:", url, [](Self& self, const fs::path& u) {
        if (self.services_.commands.openInPhotoshop) self.services_.commands.openInPhotoshop(u);
        else self.openInPhotoshop(u);
    }));
    items.push_back(GridMenuItem::separator());

    // The flag means counter-clockwise, as it does for the bracket keys.
    items.push_back(menuAction("Rotate Clockwise", "rotateClockwiseAction:", url,
                               [](Self& self, const fs::path& u) { self.rotateAction(u, false); }));
    items.push_back(menuAction("Rotate Counter-Clockwise", "rotateCounterClockwiseAction:", url,
                               [](Self& self, const fs::path& u) { self.rotateAction(u, true); }));
    items.push_back(GridMenuItem::separator());
    items.push_back(menuAction("Reset Transformations", "resetTransformationsAction:", url,
                               [](Self& self, const fs::path& u) { self.resetTransformationsAction(u); }));
    items.push_back(GridMenuItem::separator());

    // A rating from 1 to 5 checks its star row and 0 checks "No Rating". A value outside that
    // range leaves all six entries unchecked.
    const std::int64_t rating = ratingService().rating(url);
    for (std::int64_t stars = 1; stars <= 5; ++stars) {
        std::string title;
        for (std::int64_t i = 0; i < stars; ++i) title += "\u2605";
        // The star count is captured by value, since the loop variable has moved on by the time
        // the entry is picked. For 3 the title is three stars, the tag is 3 and the command sets
        // 3.
        auto item = menuAction(title, "setRatingAction:", url,
                               [stars](Self& self, const fs::path& u) { self.setRatingAction(u, stars); });
        item.tag = stars;
        item.checked = stars == rating;
        items.push_back(std::move(item));
    }
    auto noRating = menuAction("No Rating", "setRatingAction:", url,
                               [](Self& self, const fs::path& u) { self.setRatingAction(u, 0); });
    noRating.checked = rating == 0;
    items.push_back(std::move(noRating));
    items.push_back(GridMenuItem::separator());

    GridMenuItem labels;
    labels.title = "Color Label";
    labels.kind = GridMenuItem::Kind::submenu;
    labels.submenu = std::make_shared<GridMenu>();
    labels.submenu->title = "Color Label";
    // Label text that maps to none of the known labels leaves this empty, so "None" is checked
    // below, just as for an image without a label.
    const auto current = xmpColorLabelFromLabelText(ratingService().label(url));
    for (const XMPColorLabel label : allXMPColorLabels) {
        // An owning string, because the entry's command captures it and runs after this loop has
        // ended.
        const std::string name(rawValue(label));
        auto item = menuAction(name, "setColorLabelAction:", url,
                               [name](Self& self, const fs::path& u) { self.setColorLabelAction(u, name); });
        item.keyEquivalent = shortcutForLabel(label);
        item.checked = current == label;
        item.swatchColor = labelColorForName(name).value_or(kSystemGray);
        labels.submenu->items.push_back(std::move(item));
    }
    labels.submenu->items.push_back(GridMenuItem::separator());
    auto none = menuAction("None", "setColorLabelAction:", url,
                           [](Self& self, const fs::path& u) { self.setColorLabelAction(u, "None"); });
    none.checked = !current;
    labels.submenu->items.push_back(std::move(none));
    items.push_back(std::move(labels));
    return menu;
}

// Called each time the submenu asks for an update, so it clears the old rows first; otherwise they
// would pile up. The current state comes first, then the saved versions in the order
// RawEditHistory returns them.
void SkiaGridCoordinator::fillHistoryMenu(GridMenu& menu, const fs::path& image) {
    const auto& commands = services_.commands;
    menu.items.clear();

    // This row only marks the present state: it is checked, disabled and has no command.
    GridMenuItem current;
    current.title = "Current";
    current.checked = true;
    current.enabled = false;
    const auto thumbnail =
        commands.cachedTinyThumbnail ? commands.cachedTinyThumbnail(image)
                                     : MultiResolutionCache::shared().cachedImage(image, Resolution::tiny);
    // Two things can be missing here: the optional may be empty, or the picture in it may test
    // false. Either way the row is text only.
    if (thumbnail && *thumbnail) {
        current.image = *thumbnail;
        current.imageHeight = kHistoryThumbnailHeight;
        // The width follows the picture's proportions: 256 by 171 gives 1.497 times 28, rounded to
        // 42. The inner limit prevents a division by zero height, and the outer one keeps a very
        // narrow picture at least 1 wide, as with 10 by 1000, which rounds to 0.
        current.imageWidth = std::max(
            std::round(double(thumbnail->width()) / std::max(double(thumbnail->height()), 1.0) * kHistoryThumbnailHeight),
            1.0);
    }
    menu.items.push_back(std::move(current));
    menu.items.push_back(GridMenuItem::separator());

    const auto versions = RawEditHistory::versions(image);
    if (versions.empty()) {
        GridMenuItem none;
        none.title = "No previous versions";
        none.enabled = false;
        menu.items.push_back(std::move(none));
        return;
    }
    for (const auto& version : versions) {
        std::string title = shortDateTime(version.savedAt);
        if (version.origin) title += " \u2014 " + *version.origin;
        GridMenuItem item;
        item.title = std::move(title);
        item.action = "historyRevertAction:";
        item.representedURL = version.url;
        // Both paths are copied into the command, because the versions list is local to this call
        // and the pick comes later.
        item.perform = [weak = weak_from_this(), image, versionURL = version.url] {
            if (auto self = weak.lock()) self->historyRevertAction(image, versionURL);
        };
        // The picture is given as a file and not opened here, so its proportions are unknown and
        // only the height is set.
        if (version.thumbnailURL) {
            item.imageFile = *version.thumbnailURL;
            item.imageHeight = kHistoryThumbnailHeight;
        }
        menu.items.push_back(std::move(item));
    }
    // The rows above come from the list as it was read before this call, so whatever the refresh
    // changes in that list shows up when the submenu is next filled.
    RawEditHistory::refreshThumbnails(image);
}

}  // namespace vt
