// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Window/PublishSheetTexts.h"

#include "Publish/Galleries/PublishedGalleryTexts.h"
#include "Publish/Window/PublishViewModel.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Turns publish values into the words and numbers the sheet shows, keeping no state between calls.
// The count line extends the plain photo count with the model's progress, and the percentage goes
// through the same clamp as the fraction, so the two agree at the limits.
std::string publishPhotoCountText(std::size_t count) {
    return publishedGalleryPhotoPhrase(static_cast<std::int64_t>(count));
}

std::string publishCountLine(const PublishViewModel& model) {
    const std::string photos = publishPhotoCountText(model.urls().size());
    // After a failed or cancelled run the plain count returns, even if some photos finished. While
    // publishing three photos with one done, the line starts with "1 of 3".
    const bool showsUploaded =
        model.state->kind == PublishViewModel::State::Kind::publishing || model.doneEntry().has_value();
    if (!showsUploaded) return photos;
    return std::to_string(model.uploadedCount()) + " of " + photos + " uploaded";
}

double clampedUploadFraction(double fraction) {
    // NaN compares false with both limits, so clamp would let it through to the integer cast
    // below, where it is undefined.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::string uploadPercentText(double fraction) {
    // Rounding comes before the cast, which would truncate: 0.125 gives 12.5, then 13. A fraction
    // of 1.7 gives 100.
    return std::to_string(static_cast<int>(std::round(clampedUploadFraction(fraction) * 100))) + "%";
}

PublishSizeOption publishSizeSelection(std::string_view stored) {
    return stored == "fullRes" || stored == "original" ? PublishSizeOption::fullRes : PublishSizeOption::web;
}

std::string publishExplanation(PublishDestination destination, PublishLinkAccess access, const std::string& store) {
    // The destination is tested first, so the access setting has no effect on the public web text.
    if (destination == PublishDestination::publicWeb)
        return "Anyone with the link opens the gallery in a web browser — no app, no account. The photos are "
               "stored in the cloud store set in cloud.json (" + store + ") and the page reads them from there. "
               "Anyone who finds the link can see them: unpublish from Share ▸ Published Galleries…";
    if (access == PublishLinkAccess::invitedOnly)
        return "Only people you invite by the email address or phone number of their account on the cloud "
               "store can open it. Invite them from Share ▸ Published Galleries… once it's published.";
    return "Anyone you send the link to can view the photos in Vantrel; they need the app to open it.";
}

}  // namespace vt
