// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu's rating and colour label, written into the shown image's sidecar.
#include "Metadata/Rating/XMPColorLabel.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Logging/Log.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

namespace vt {

namespace {

using Coordinator = MetalFullscreenView::Coordinator;

// Builds the context menu for the shown image and carries out its rating and colour choices.
// makeContextMenu takes the rating from a cache for one image and asks the service for the label
// each time. setRating and setColorLabel capture the image and value at the moment of choice and
// queue the write, so moving on to another image does not redirect it. The write functions wrap
// the service call in an undo transaction, and a successful rating goes back to the main queue to
// refresh the cache.
FullscreenMenuItem actionItem(std::string title, FullscreenMenuItem::Action action, std::int64_t tag, bool checked) {
    FullscreenMenuItem item;
    item.title = std::move(title);
    item.action = action;
    item.tag = tag;
    item.checked = checked;
    return item;
}

}  // namespace

std::optional<FullscreenContextMenu> Coordinator::makeContextMenu() {
    const std::optional<URL> url = currentURL();
    if (!url) return std::nullopt;
    std::int64_t rating;
    // The cache holds one image: going to another and back reads the rating from the service again
    // once the menu has been opened there.
    if (cachedRatingURL == *url) {
        rating = cachedRating;
    } else {
        rating = services_.ratingService->rating(*url);
        cachedRating = rating;
        cachedRatingURL = *url;
    }
    // Empty when the text yields no known label; then no colour is checked below and "None" is.
    const std::optional<XMPColorLabel> label = xmpColorLabelFromLabelText(services_.ratingService->label(*url));

    using Action = FullscreenMenuItem::Action;
    FullscreenContextMenu menu;
    menu.items.push_back(FullscreenMenuItem::separator());
    std::string stars;
    for (std::int64_t n = 1; n <= 5; ++n) {
        stars += "★";
        // The tag carries the value and the title just shows it: n = 3 gives "★★★" with tag 3.
        menu.items.push_back(actionItem(stars, Action::setRating, n, rating == n));
    }
    menu.items.push_back(FullscreenMenuItem::separator());
    // Tag 0 stands for no stars. A rating outside 0 to 5 leaves every rating item unchecked.
    menu.items.push_back(actionItem("No Rating", Action::setRating, 0, rating == 0));
    menu.items.push_back(FullscreenMenuItem::separator());
    FullscreenMenuItem colors = actionItem("Color Label", Action::none, 0, false);
    for (XMPColorLabel color : allXMPColorLabels)
        colors.submenu.push_back(actionItem(std::string(rawValue(color)), Action::setColorLabel, 0, label == color));
    colors.submenu.push_back(actionItem("None", Action::setColorLabel, 0, !label));
    menu.items.push_back(std::move(colors));
    return menu;
}

// The queued work holds the coordinator weakly, so the rating is still written after the viewer
// closes and just the cache refresh is dropped. The service is captured as a plain pointer and
// must outlive the queue's work.
void Coordinator::setRating(std::int64_t tag) {
    const std::optional<URL> url = currentURL();
    if (!url) return;
    // One queue for every choice, so two quick choices land in the order they were made.
    services_.sidecarWriteQueue->async(
        [weakSelf = weak_from_this(), service = services_.ratingService, tag, image = *url] {
            writeRating(weakSelf, *service, tag, image);
        });
}

void Coordinator::setColorLabel(const std::string& title) {
    const std::optional<URL> url = currentURL();
    if (!url) return;
    std::optional<std::string> text;
    // A title that names no colour leaves the text empty, and setLabel then gets no value instead
    // of a label.
    if (const auto label = xmpColorLabel(title)) text = std::string(rawValue(*label));
    services_.sidecarWriteQueue->async([service = services_.ratingService, text, image = *url] {
        writeColorLabel(*service, text, image);
    });
}

void Coordinator::writeRating(const std::weak_ptr<Coordinator>& weakSelf, XMPRatingService& service,
                              std::int64_t rating, const URL& image) {
    const SidecarUndoHook::TransactionPtr transaction = SidecarUndoHook::begin("Set Rating");
    const XMPRatingStatus status =
        SidecarUndoHook::withTransaction(transaction, [&] { return service.setRating(rating, image); });
    if (status.ok()) {
        VT_BLOG("✅ Rating set to " + std::to_string(rating) + " star" + (rating == 1 ? "" : "s") + ": " +
                image.filename().string());
        // The cache is updated on the main queue, not on the write queue. If another image is
        // shown by then, the URL stored with the rating no longer matches and makeContextMenu
        // reads afresh.
        platform::onMain([weakSelf, rating, image] {
            if (const auto self = weakSelf.lock()) {
                self->cachedRating = rating;
                self->cachedRatingURL = image;
            }
        });
    } else {
        VT_BLOG("❌ Error setting rating: " + status.error().description());
    }
    // Reached after a failed write as well, so the transaction is not left open.
    if (transaction) transaction->finish();
}

void Coordinator::writeColorLabel(XMPRatingService& service, const std::optional<std::string>& text,
                                  const URL& image) {
    const SidecarUndoHook::TransactionPtr transaction = SidecarUndoHook::begin("Set Color Label");
    const XMPRatingStatus status =
        SidecarUndoHook::withTransaction(transaction, [&] { return service.setLabel(text, image); });
    if (status.ok())
        VT_BLOG("✅ Color label " + text.value_or("none") + ": " + image.filename().string());
    else
        VT_BLOG("❌ Error setting color label: " + status.error().description());
    // As in writeRating, the transaction is finished whether or not the write succeeded.
    if (transaction) transaction->finish();
}

}  // namespace vt
