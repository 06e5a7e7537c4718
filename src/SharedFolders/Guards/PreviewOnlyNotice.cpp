// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Guards/PreviewOnlyNotice.h"

#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Flows/ShareAlertPresenter.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Staging/StagedPart.h"

namespace vt {

using platform::LocalizedString;

// Shows at most one informational alert per preview-only folder for each notice object. An image
// path is resolved to its folder entry, the entry's folderID is entered in a mutex-guarded set,
// and only a first entry goes on to have its texts built and handed to runShareAlertOnMain. The
// shared instance asks the participant service anew on each call, so nothing about the catalogue
// is kept here besides the announced folder IDs.
PreviewOnlyNotice& PreviewOnlyNotice::shared() {
    static PreviewOnlyNotice notice([](const std::filesystem::path& image) {
        return SharedFolderParticipantService::shared().entryContaining(image);
    });
    return notice;
}

PreviewOnlyNotice::PreviewOnlyNotice(EntryLookup entryContaining) : entryContaining_(std::move(entryContaining)) {}

std::pair<std::string, std::string> PreviewOnlyNotice::texts(const SharedFolderEntry& entry) {
    const bool device = entry.isFromDevice();
    std::string title;
    // A device folder keeps the general title even when an owner name is set, and an absent or
    // empty name falls back to it too, so the title never reads "Shared with you by" followed by
    // nothing.
    if (!device && entry.ownerDisplayName && !entry.ownerDisplayName->empty())
        title = LocalizedString::format("share.preview.titleFrom",
                                        "Shared with you by %@ \u2014 you're working on a preview",
                                        "Alert title naming who shared the folder", *entry.ownerDisplayName);
    else
        title = LocalizedString::lookup("share.preview.title", "You're working on a preview",
                                        "Alert title: the shared folder only contains previews");
    std::string body =
        device ? LocalizedString::format(
                     "device.preview.body",
                     "The photos in a folder uploaded from one of your other computers are previews of up to %@ "
                     "pixels \u2014 the originals stay on that computer. Develop settings and ratings travel back to "
                     "it, but any file you save from here is preview-sized, not full resolution.",
                     "Alert body: the folder came from another computer of the user's; the argument is the "
                     "previews' largest pixel size",
                     std::to_string(largestUploadedPreviewEdge))
               : LocalizedString::lookup(
                     "share.preview.body",
                     "The photos in a folder shared with you are previews \u2014 the originals stay on the owner's "
                     "computer, and only their thumbnails travel. Develop settings and ratings travel back to them, but "
                     "any file you save from here is preview-sized, not full resolution.",
                     "Alert body explaining the preview-only limitation");
    return {std::move(title), std::move(body)};
}

void PreviewOnlyNotice::alertIfPreviewOnly(const std::filesystem::path& image) {
    // Calling an empty std::function would throw, so a notice built without a lookup treats each
    // image as lying in no folder.
    const auto entry = entryContaining_ ? entryContaining_(image) : nullptr;
    if (!entry) return;
    {
        // The lock ends with this block, before the alert: a worker holding it while waiting for
        // the main thread would deadlock with a main thread waiting here.
        std::lock_guard lock(mutex_);
        // Testing and marking are one step, so of two threads with photos from the same folder
        // only one continues. The folder counts as announced before its alert appears, which keeps
        // further calls quiet while that alert is still open.
        if (!shown_.insert(entry->folderID).second) return;
    }
    auto [title, body] = texts(*entry);
    ShareAlert alert;
    alert.style = ShareAlert::Style::informational;
    alert.title = std::move(title);
    alert.message = std::move(body);
    alert.buttons = {LocalizedString::lookup("OK", "OK", "Alert button")};
    runShareAlertOnMain(alert);
}

void alertIfPreviewOnly(const std::filesystem::path& image) { PreviewOnlyNotice::shared().alertIfPreviewOnly(image); }

}  // namespace vt
