// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Galleries/PublishedGalleryRowState.h"

#include "Publish/Galleries/PublishedGalleriesViewModel.h"

namespace vt {

// Turns one entry and the model's current state into the row's buttons, progress text, error and
// menu. The result is a snapshot of copied strings and flags, so it has to be made again when the
// entry or the model changes. toggledAccess tests the same field as the title of the menu's access
// item, and the two must keep agreeing, or the item would promise the opposite of what it asks
// for.
PublishLinkAccess PublishedGalleryRowState::toggledAccess(const PublishedGalleryEntry& entry) {
    return entry.linkAccess == PublishLinkAccess::invitedOnly ? PublishLinkAccess::anyoneWithLink
                                                              : PublishLinkAccess::invitedOnly;
}

PublishedGalleryRowState PublishedGalleryRowState::make(const PublishedGalleryEntry& entry,
                                                        const PublishedGalleriesViewModel& model) {
    PublishedGalleryRowState state;
    const bool isShare = entry.kind == PublishedGalleryKind::iCloudShare;
    const bool isLegacy = entry.kind == PublishedGalleryKind::webLink;
    const bool sharing = model.hasShareOperations();
    const bool busy = model.isBusy(entry);
    // The error is kept during progress too, so it can stand beside the progress text that hides
    // the buttons.
    if (const auto error = model.errors->find(entry.id); error != model.errors->end()) state.error = error->second;

    // A republish outranks an unpublish of the same gallery.
    if (const auto text = model.republishing->find(entry.id); text != model.republishing->end())
        state.progress = text->second;
    else if (model.unpublishingIDs->count(entry.id))
        state.progress = "Unpublishing\u2026";
    else {
        state.buttons.push_back({model.copiedID.get() == entry.id ? "Copied" : "Copy Link", Action::copyLink});
        if (isShare && sharing) state.buttons.push_back({"Invite\u2026", Action::invite});
        if (isLegacy && sharing) state.buttons.push_back({"Republish\u2026", Action::republish});
        // After a failure only the title differs; the action stays the same.
        state.buttons.push_back({state.error ? "Retry Unpublish\u2026" : "Unpublish\u2026", Action::unpublish});
    }

    auto& menu = state.menu;
    // Copying and opening change nothing on the service, so they stay enabled while the gallery is
    // busy.
    menu.push_back({"Copy Link", Action::copyLink, true});
    menu.push_back({"Open Link", Action::openLink, true});
    if (isShare && sharing) {
        // A default item has an empty title and no action, which makes it a separator. An
        // invited-only share without an error gets seven items, two of them separators.
        menu.push_back({});
        menu.push_back({"Invite Someone\u2026", Action::invite, !busy});
        menu.push_back({entry.linkAccess == PublishLinkAccess::invitedOnly ? "Let Anyone with the Link View"
                                                                          : "Restrict to Invited People",
                        Action::toggleLinkAccess, !busy});
    }
    if (isLegacy && sharing) {
        menu.push_back({});
        menu.push_back({"Republish as Cloud Share\u2026", Action::republish, !busy});
    }
    menu.push_back({});
    menu.push_back({"Unpublish\u2026", Action::unpublish, !busy});
    // Forgetting a gallery locally is offered only once an error is recorded for it.
    if (state.error) menu.push_back({"Remove from List Only\u2026", Action::removeFromList, !busy});
    return state;
}

}  // namespace vt
