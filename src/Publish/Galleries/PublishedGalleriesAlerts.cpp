// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Galleries/PublishedGalleriesAlerts.h"

#include "Publish/Galleries/PublishedGalleriesViewModel.h"
#include "Publish/Galleries/PublishedGalleryTexts.h"

namespace vt::publishedGalleriesAlerts {

namespace {

using Alert = PublishedGalleriesAlert;
using Button = PublishedGalleriesAlert::Button;

// Sets neither flag; as the first button of an alert it answers Return by default.
const Button ok{"OK"};
// Irreversible actions: the action is marked destructive and Return means "Cancel".
const Button cancelOnReturn{"Cancel", false, true};

// Wraps the title in curly quotes and changes nothing inside it, so the title reaches the
// presenter as it was entered.
std::string quoted(const std::string& title) { return "\u201c" + title + "\u201d"; }

// Common builder of the alerts below. The order of the buttons is part of the contract, because
// the view model recognises the answer by index. The text field stays empty; only invite() adds
// one.
Alert make(Alert::Style style, std::string title, std::string message, std::vector<Button> buttons) {
    Alert alert;
    alert.style = style;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.buttons = std::move(buttons);
    return alert;
}

}  // namespace

// With its single button there is nothing to decide, so the view model presents these alerts
// without an answer handler.
Alert information(const std::string& title, const std::string& message) {
    return make(Alert::Style::informational, title, message, {ok});
}

Alert linkAccessFailed(const PublishedGalleryEntry& entry, const std::string& errorText) {
    return information("Couldn't change who can open " + quoted(entry.title), errorText);
}

// "Invite" must stay at index 0: the view model treats every other index as a cancel. The address
// comes back as the answer's field text and is trimmed there.
Alert invite(const PublishedGalleryEntry& entry) {
    Alert alert = make(Alert::Style::informational, "Invite someone to " + quoted(entry.title),
                       "Type the email address or phone number of their account on the cloud store set in "
                       "cloud.json. They'll be able to open the gallery in Vantrel \u2014 view only.",
                       {Button{"Invite"}, Button{"Cancel"}});
    alert.textField = Alert::TextField{260, 24, PublishedGalleriesViewModel::invitePlaceholder};
    return alert;
}

// The name is the one returned by the successful request, not the text that was typed.
Alert invited(const PublishedGalleryEntry& entry, const std::string& displayName) {
    return information("Invited " + displayName,
                       "They'll find " + quoted(entry.title) + " in Vantrel once they open the link.");
}

// Shows the address as it was sent, after trimming, so that the user can spot a typing mistake.
Alert inviteFailed(const std::string& address, const std::string& errorText) {
    return information("Couldn't invite " + address, errorText);
}

// "Republish" is index 0, the answer that starts the migration. It is not styled as destructive,
// but Return still means "Cancel", since the old link is lost.
Alert republishConfirmation(const PublishedGalleryEntry& entry) {
    return make(Alert::Style::informational, "Republish " + quoted(entry.title) + " as a cloud share?",
                "Its " + publishedGalleryPhotoPhrase(entry.photoCount) +
                    " will be downloaded from the old public copy and uploaded again as a cloud share, then the "
                    "public copy is removed.\n\nThe link CHANGES: the old one stops working, so anyone you already "
                    "sent it to will need the new one.",
                {Button{"Republish"}, cancelOnReturn});
}

// Belongs to the branch where the migration returned an error and the view model leaves the store
// untouched. The error text comes first, then the state of the gallery.
Alert republishFailed(const PublishedGalleryEntry& entry, const std::string& errorText) {
    return information("Couldn't republish " + quoted(entry.title),
                       errorText + "\n\nThe gallery is unchanged: the old link still works.");
}

// The entry passed is the old web one, used here only for its title; the new share has its own
// entry in the store.
Alert republishedOldCopyRemoved(const PublishedGalleryEntry& entry) {
    return information(quoted(entry.title) + " is now a cloud share",
                       "The new link is in the list. The old web link no longer works.");
}

// Same title as the full success, because the share does exist; only the message tells of the
// remaining copy. The reason is placed in brackets inside a sentence, so it should read well
// there.
Alert republishedOldCopyStillOnline(const PublishedGalleryEntry& entry, const std::string& legacyText) {
    return information(quoted(entry.title) + " is now a cloud share",
                       "The old public gallery couldn't be removed (" + legacyText +
                           ") and is still online. It stays in this list so you can try \u201cUnpublish\u2026\u201d "
                           "again.");
}

Alert unpublishConfirmation(const PublishedGalleryEntry& entry) {
    const std::string photos = publishedGalleryPhotoPhrase(entry.photoCount);
    // Only the first sentence depends on the kind of gallery. Each variant ends with a space
    // because the common closing sentences are appended directly.
    const std::string message =
        entry.isWebGallery()
            ? "The gallery and its " + photos + " will be removed from the public site. "
            : "The gallery and its " + photos + " will be removed from the cloud store, including for anyone who already "
                                                "opened the share. ";
    // "Unpublish" is index 0 and destructive, and Return goes to "Cancel", so a stray key press
    // removes nothing.
    return make(Alert::Style::warning, "Unpublish " + quoted(entry.title) + "?",
                message + "Anyone with the link will no longer be able to open it. This can't be undone.",
                {Button{"Unpublish", true, false}, cancelOnReturn});
}

// The order matters here: "OK" is index 0 and answers Return, while the view model acts on index 1
// by dropping the entry from the list. Swapping them would make a plain dismissal forget the
// gallery.
Alert unpublishFailed(const PublishedGalleryEntry& entry, const std::string& errorText) {
    return make(Alert::Style::warning, "Couldn't unpublish " + quoted(entry.title),
                errorText +
                    "\n\nThe gallery is still online and stays in this list so you can try again. \u201cRemove from "
                    "List Only\u201d forgets it here without taking it offline.",
                {ok, Button{"Remove from List Only"}});
}

// The link is written into the message because the list entry that carries it is about to
// disappear. "Remove from List" is index 0 and Return means "Cancel".
Alert removeFromListConfirmation(const PublishedGalleryEntry& entry) {
    return make(Alert::Style::warning, "Remove " + quoted(entry.title) + " from this list only?",
                "The gallery stays online and anyone with the link can still open it. You will no longer be able to "
                "unpublish it from Vantrel; only the administrator of the cloud store set in cloud.json can still "
                "delete it.\n\nLink: " +
                    entry.link,
                {Button{"Remove from List", true, false}, cancelOnReturn});
}

}  // namespace vt::publishedGalleriesAlerts
