// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncSettingsTexts.h"

#include "Platform/Foundation/ByteCountFormatter.h"

#include <cctype>

namespace vt::sync_texts {

namespace {
// Builds the wording of the settings pane and the turn-on sheet from plain values passed in by the
// caller. Some functions return fixed sentences, while others choose between sentences or add
// counts and sizes. They keep no state and can be called in any order. Counts that need a singular
// form go through this helper, which adds an "s" to everything but 1, so 0 reads as "0 photos".
std::string plural(std::int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}
// Sidecars above this size go up as a file attached to the record instead of inline text.
constexpr std::int64_t inlineSidecarLimit = 512000;
}  // namespace

std::string paneCaption(bool syncEnabled) {
    if (syncEnabled)
        return "Every folder you browse is enrolled in your cloud library and its photo records (metadata, XMP "
               "sidecar text and thumbnails up to 2048 pixels) are uploaded. Originals leave this computer only for your "
               "own devices or a request you approve. Turning this off stops all traffic; what is already in the "
               "cloud store stays there.";
    return "Off: nothing is uploaded, no database is opened, no request is made. Turn it on to keep your browsed "
           "folders' metadata and XMP edits in the cloud store set in cloud.json.";
}

// storageUsageLine() returns this in place of its figures while both its thumbnail and preview
// counts are 0.
std::string metadataOnlyUsageLine() {
    return "In the cloud store: metadata records only so far (a few KB per photo plus the sidecar text); thumbnails "
           "follow as the queue is sent.";
}

// Each count gets its own ending, so 1 and 0 give "1 folder, 0 photos enrolled".
std::string enrolledLine(std::int64_t folders, std::int64_t assets) {
    return plural(folders, "folder") + ", " + plural(assets, "photo") + " enrolled";
}

// The cases are tested in order: no open folder, an excluded one, then one that joins at once.
// Only the last mentions photos and sidecars, since the other two start with a later folder.
std::string scopeSentence(const std::optional<OpenFolderScope>& scope) {
    if (!scope)
        return "Every folder you browse from now on joins your cloud library, starting with the next one you open.";
    if (scope->excluded)
        return "Every folder you browse from now on joins your cloud library. \u201c" + scope->name +
               "\u201d is on the excluded list, so it starts with the next folder you open.";
    std::string text = "Every folder you browse from now on joins your cloud library, starting right away with \u201c" +
                       scope->name + "\u201d: " + plural(scope->photos, "photo");
    // The sidecar part is left out at 0. A folder "Alps" with 12 photos and 3 sidecars ends in "12
    // photos, 3 with an XMP sidecar."
    if (scope->photosWithSidecar != 0) {
        text += ", " + std::to_string(scope->photosWithSidecar) + " with an XMP sidecar";
        // Tests whether a size is present, not whether it is above zero, so a measured 0 is still
        // shown while an unfinished measurement adds nothing.
        if (scope->sidecarBytes)
            text += " (" + platform::fileStyleByteCount(*scope->sidecarBytes) + " of sidecar text)";
    }
    return text + ".";
}

std::string whatGoesUpRow() {
    return "What goes up now: one small record per photo \u2014 file name, size, dates, rating, label and the text of "
           "its XMP sidecar \u2014 and its thumbnails of up to 2048 pixels. Originals leave this computer only for your own "
           "devices or a request you approve.";
}

// The size is formatted from the constant, so the sentence follows when the limit changes.
std::string largeSidecarRow() {
    return "Sidecars over " + platform::fileStyleByteCount(inlineSidecarLimit) +
           " travel as a file attached to the photo's record.";
}

// Only the first character changes, so "Available" becomes "available" while a path later in the
// text keeps its case. The cast to unsigned char is needed because tolower is undefined for
// negative char values.
std::string accountStorageRow(const std::string& accountText) {
    std::string lower = accountText;
    // ASCII lower-casing is enough: the account texts start with a letter or punctuation.
    if (!lower.empty()) lower[0] = char(std::tolower(static_cast<unsigned char>(lower[0])));
    return "This uses the cloud store set in cloud.json: " + lower + ".";
}

// The row is dropped only when both counts are below 1; 0 folders with 5 photos still produces it.
std::optional<std::string> earlierDatabaseRow(std::int64_t folders, std::int64_t assets) {
    if (folders < 1 && assets < 1) return std::nullopt;
    return "A library database from an earlier session is already on this computer (" + std::to_string(folders) +
           " folders, " + std::to_string(assets) + " photos): anything it still had to send resumes now.";
}

std::string pauseRow() {
    return "You can pause uploads or exclude folders at any time. Turning sync off stops all traffic; it does not "
           "delete what is already in the cloud store.";
}

std::string accountWarning() {
    return "Without a usable cloud account the sync turns on but waits: nothing is sent until you sign in.";
}

}  // namespace vt::sync_texts
