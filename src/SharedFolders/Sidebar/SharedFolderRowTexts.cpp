// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Sidebar/SharedFolderRowTexts.h"

#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Sidebar/SharedFolderCountLabel.h"
#include "Sync/Staging/StagedPart.h"

namespace vt {

namespace {

using platform::LocalizedString;

// Shared by the subtitles of received and device folders. The size depends on the declared bytes
// alone: a missing or zero size leaves just the count, and the separator is added with the size,
// so it can't trail at the end.
std::string withDeclaredSize(const SharedFolderEntry& entry) {
    std::string text = sharedFolderCountLabel(entry);
    if (entry.declaredTotalBytes && *entry.declaredTotalBytes > 0)
        text += SharedFolderRowTexts::separator + platform::fileStyleByteCount(*entry.declaredTotalBytes);
    return text;
}

// Treats an empty name like a missing one, so that no text names a blank person. A true result
// also means ownerDisplayName holds a value, which the callers rely on when they dereference it.
bool hasOwnerName(const SharedFolderEntry& entry) {
    return entry.ownerDisplayName && !entry.ownerDisplayName->empty();
}

}  // namespace

std::string SharedFolderRowTexts::title(const SharedFolderEntry& entry) {
    return entry.displayName.empty() ? entry.displayPath : entry.displayName;
}

// The owner part carries its own separator, so the count starts the text when that part is left
// out. Anna's folder with 12 of 40 previews and no declared size reads "from Anna · 12/40", or
// "12/40" when showsOwner is false.
std::string SharedFolderRowTexts::sharedWithMeSubtitle(const SharedFolderEntry& entry, bool showsOwner) {
    std::string text;
    if (showsOwner && hasOwnerName(entry))
        text = LocalizedString::format("share.received.from", "from %@", "Subtitle of a shared folder: who shares it",
                                       *entry.ownerDisplayName) +
               separator;
    return text + withDeclaredSize(entry);
}

// Builds one to three lines. The owner line ends with its line break and the read-only line begins
// with one, so the previews line, which is present in every case, has no blank line before or
// after it when either is left out.
std::string SharedFolderRowTexts::sharedWithMeTooltip(const SharedFolderEntry& entry) {
    std::string text;
    if (hasOwnerName(entry))
        text = LocalizedString::format("share.received.sharedBy", "Shared with you by %@.",
                                       "Tooltip line naming the person who shared the folder", *entry.ownerDisplayName) +
               "\n";
    text += LocalizedString::lookup("share.received.previewsOnly",
                                    "These are previews, not the original files: you can browse, rate and develop "
                                    "them, but not export at full resolution.",
                                    "Tooltip on a shared folder: the participant only has previews");
    if (!entry.canEdit) {
        text += "\n";
        text += LocalizedString::lookup("share.received.readOnly",
                                        "The owner shared this folder as read-only: edits are disabled.",
                                        "Tooltip on a read-only shared folder");
    }
    return text;
}

// There is no owner part here: the folder comes from one of the user's own devices.
std::string SharedFolderRowTexts::deviceFolderSubtitle(const SharedFolderEntry& entry) { return withDeclaredSize(entry); }

// The pixel limit goes in as an argument, so the text and its translations need no change when
// largestUploadedPreviewEdge does.
std::string SharedFolderRowTexts::deviceFolderTooltip() {
    return LocalizedString::format(
        "device.received.previewsOnly",
        "Uploaded from one of your other computers. These are previews of up to %@ pixels, not the original files: you "
        "can browse, rate and develop them, and the changes travel back to that computer \u2014 but you can't export "
        "at full resolution.",
        "Tooltip on a folder uploaded from another computer of the user's; the argument is the previews' largest "
        "pixel size",
        std::to_string(largestUploadedPreviewEdge));
}

// An absent count and a count of 0 differ: the first gives no subtitle, the second gives "0".
// Unlike withDeclaredSize(), this leaves the size out when the count is 0, even if totalBytes is
// above 0.
std::optional<std::string> SharedFolderRowTexts::sharedByMeSubtitle(std::optional<std::int64_t> photoCount,
                                                                    std::optional<std::int64_t> totalBytes) {
    if (!photoCount) return std::nullopt;
    std::string text = std::to_string(*photoCount);
    if (*photoCount > 0 && totalBytes && *totalBytes > 0) text += separator + platform::fileStyleByteCount(*totalBytes);
    return text;
}

std::string SharedFolderRowTexts::sharedByMeTooltip() {
    return LocalizedString::lookup("share.byMe.tooltip",
                                   "You share this folder through the cloud store. The people you invited see previews, "
                                   "ratings and develop settings \u2014 the original files stay on this computer.",
                                   "Tooltip on a folder the user shares with other people");
}

std::string SharedFolderRowTexts::leaveMessage(const SharedFolderEntry& entry) {
    return "You will lose access to \u201c" + entry.displayName +
           "\u201d and its local previews will be deleted. The owner keeps everything; nothing of theirs is removed.";
}

}  // namespace vt
