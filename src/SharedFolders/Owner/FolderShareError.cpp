// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Owner/FolderShareError.h"

#include "Platform/Text/LocalizedString.h"

namespace vt {

namespace {

// Turns a FolderShareError into the text people read. textOf picks the string-table key, the
// English text and the translator comment from the error's kind, and the three accessors each hand
// out one part of that choice. errorDescription has the text looked up in the user's language and
// then fills in the payload and, for a partial move, the two folder lists. Nothing is cached, so
// the text follows the error's fields as they are at the time of the call.
struct Text {
    std::string_view key;
    std::string_view english;
    std::string_view comment;
};

// The views in the result point at string literals, so they stay valid after both the Text and the
// error are gone. A case is chosen by `kind` alone, except notOurs, which also looks at
// `fromMyDevices`.
Text textOf(const FolderShareError& error) {
    using Case = FolderShareError::Case;
    switch (error.kind) {
    case Case::notEnrolled:
        return {"share.error.notEnrolled",
                "\u201c%@\u201d hasn't been synced to the cloud store yet. Open it once with sync on, then try again.",
                "Folder sharing error: folder not in the synced library"};
    case Case::notOurs:
        // One kind, two texts: the user's own folder on another computer can still be shared from
        // there, while a folder received from someone else cannot be shared by this user at all.
        if (error.fromMyDevices)
            return {"share.error.fromMyDevices",
                    "\u201c%@\u201d lives on another of your computers. Share it from that computer, where the photos are.",
                    "Folder sharing error: folder mirrored from another device of the same user"};
        return {"share.error.sharedWithMe",
                "\u201c%@\u201d was shared with you by someone else. Only the owner can share it.",
                "Folder sharing error: folder is someone else's share"};
    case Case::insideExistingShare:
        return {"share.error.insideShare",
                "This folder is already part of the shared folder \u201c%@\u201d. Sharing a folder shares everything "
                "inside it, so it can't be shared again on its own.",
                "Folder sharing error: the folder is a descendant of an already shared folder"};
    case Case::containsExistingShare:
        return {"share.error.containsShare",
                "\u201c%@\u201d, inside this folder, is already shared. Stop sharing it first, then share this folder.",
                "Folder sharing error: a descendant is already shared"};
    case Case::migrationFailed:
        return {"share.error.migration",
                "The folder couldn't be moved to its shared zone (%@). Nothing was lost \u2014 it is still in your "
                "personal library.",
                "Folder sharing error: zone migration failed"};
    case Case::partlyMoved:
        // The three placeholders are filled in turn with the error, the folders that moved and
        // those that did not; a translation has to keep this order.
        return {"share.error.migration.partial",
                "The folder couldn't be moved to its shared zone (%@). Already in the shared zone: %@. Still in your "
                "personal library: %@. Nothing was lost \u2014 share the folder again to move the rest.",
                "Folder sharing error: zone migration failed after some subfolders had moved; the error, then the "
                "quoted names of the folders that moved, then of those that did not, each list joined by commas"};
    case Case::repairFailed:
        return {"share.error.repair",
                "This folder is marked as shared, but the cloud store has no invitation for it, and creating one "
                "failed (%@). Your photos are untouched \u2014 try again once the cloud store is reachable.",
                "Folder sharing error: the folder is flagged shared but its CKShare is missing and could not be "
                "re-created"};
    case Case::syncUnavailable:
        return {"share.error.syncUnavailable", "Cloud library sync is off, so there is nothing to share yet.",
                "Folder sharing error: library sync disabled"};
    case Case::alreadyShared:
        return {"share.error.alreadyShared", "This folder is already shared.", "Folder sharing error: already shared"};
    case Case::notShared:
        return {"share.error.notShared", "This folder isn't shared.", "Folder sharing error: not shared"};
    case Case::shareWithoutURL:
        return {"share.error.noURL",
                "The cloud store saved the share but didn't return a link. Sharing may not be enabled for this "
                "cloud container.",
                "Folder sharing error: CKShare without URL"};
    }
    // Reached only when `kind` holds a value outside the enum; the key and both texts are then
    // empty. The switch has no default label, so a compiler that warns about unhandled enum values
    // can point out a new case.
    return {};
}

}  // namespace

std::string_view FolderShareError::localizationKey() const { return textOf(*this).key; }
std::string_view FolderShareError::englishDefault() const { return textOf(*this).english; }
std::string_view FolderShareError::translatorComment() const { return textOf(*this).comment; }

namespace {

// The separator depends on whether anything was written yet, so there is no leading or trailing
// comma: Rome and Oslo give “Rome”, “Oslo”, and no names give an empty string.
std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "\u201c" : ", \u201c") + name + "\u201d";
    return list;
}

}  // namespace

std::string FolderShareError::errorDescription() const {
    // Texts without a payload hold no "%@", so the payload leaves them as they are.
    const Text text = textOf(*this);
    // For partlyMoved this fills in the error description and leaves the places of the two lists
    // to the calls below.
    const std::string described = platform::LocalizedString::format(text.key, text.english, text.comment, payload);
    if (kind != Case::partlyMoved) return described;
    using platform::LocalizedString;
    // The inner call has to run first: it puts the moved folders into the next free place, and the
    // outer one puts the remaining folders into the last. Swapped, the message would name the
    // wrong folders as moved.
    return LocalizedString::substitute(LocalizedString::substitute(described, quotedList(movedFolders)),
                                       quotedList(remainingFolders));
}

}  // namespace vt
