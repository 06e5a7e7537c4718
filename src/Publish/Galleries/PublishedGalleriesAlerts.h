// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Galleries/PublishedGalleriesAlert.h"
#include "Publish/PublishedGalleryEntry.h"

#include <string>

namespace vt {

// The texts and buttons of the Published Galleries model's alerts.
namespace publishedGalleriesAlerts {

// A plain notice with one "OK" button; the failure and success notices without a choice are built
// from it.
PublishedGalleriesAlert information(const std::string& title, const std::string& message);
PublishedGalleriesAlert linkAccessFailed(const PublishedGalleryEntry& entry, const std::string& errorText);
// Has a text field; button 0 sends the invitation.
PublishedGalleriesAlert invite(const PublishedGalleryEntry& entry);
PublishedGalleriesAlert invited(const PublishedGalleryEntry& entry, const std::string& displayName);
PublishedGalleriesAlert inviteFailed(const std::string& address, const std::string& errorText);
// Button 0 starts the migration, and Return cancels.
PublishedGalleriesAlert republishConfirmation(const PublishedGalleryEntry& entry);
PublishedGalleriesAlert republishFailed(const PublishedGalleryEntry& entry, const std::string& errorText);
PublishedGalleriesAlert republishedOldCopyRemoved(const PublishedGalleryEntry& entry);
// Takes the old web entry and the reason its public copy could not be removed.
PublishedGalleriesAlert republishedOldCopyStillOnline(const PublishedGalleryEntry& entry, const std::string& legacyText);
// One message for web galleries, another for iCloud shares.
PublishedGalleriesAlert unpublishConfirmation(const PublishedGalleryEntry& entry);
// Unlike in the confirmations, the button that acts is index 1; button 0 only dismisses.
PublishedGalleriesAlert unpublishFailed(const PublishedGalleryEntry& entry, const std::string& errorText);
// Button 0 drops the entry from the list; the gallery itself stays online.
PublishedGalleriesAlert removeFromListConfirmation(const PublishedGalleryEntry& entry);

}  // namespace publishedGalleriesAlerts
}  // namespace vt
