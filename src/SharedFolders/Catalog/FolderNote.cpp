// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/FolderNote.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Sync/Staging/StagedPart.h"

namespace vt {

using vt::Value;
using vt::ValueMap;

// Writes a small JSON note into the local copy of a shared folder and reads the folder's ID back
// from it. write() serializes an entry through json(), which embeds the explanation built here;
// folderIDIn() later needs only the "folderID" member, so the wording can change without affecting
// it. An absent and an empty owner name are treated alike: the opening sentence is left out.
std::string FolderNote::noteText(const std::optional<std::string>& ownerDisplayName) {
    std::string text;
    if (ownerDisplayName && !ownerDisplayName->empty()) text = "Folder shared with you by " + *ownerDisplayName + ". ";
    text += "Local copy of a folder shared with you (Vantrel). ";
    text += "The files are PREVIEWS (up to " + std::to_string(largestUploadedPreviewEdge) +
            " px) sent by the person who shares the folder, with their ";
    text += "develop settings already applied \u2014 not the originals, which stay on their computer. ";
    text += "Beside each one is its .xmp sidecar as they wrote it: editing it sends the change back to them.";
    return text;
}

std::string FolderNote::json(const SharedFolderEntry& entry) {
    ValueMap map{{"folderID", Value(entry.folderID.string())},
                 {"zoneName", Value(entry.zoneName)},
                 {"ownerName", Value(entry.ownerName)},
                 {"displayPath", Value(entry.displayPath)},
                 {"note", Value(noteText(entry.ownerDisplayName))}};
    // The key is omitted rather than written as an empty string, so its presence means a name is
    // known.
    if (entry.ownerDisplayName && !entry.ownerDisplayName->empty())
        map.emplace("ownerDisplayName", Value(*entry.ownerDisplayName));
    return platform::toJSON(Value(std::move(map)));
}

bool FolderNote::write(const SharedFolderEntry& entry, const std::filesystem::path& directory) {
    return platform::atomicWrite(directory / SharedFolderRoots::noteFileName, json(entry)).ok();
}

// A missing file, broken JSON, an absent or non-string "folderID" and text that is no UUID all
// give the same empty result; callers cannot tell them apart.
std::optional<UUID> FolderNote::folderIDIn(const std::filesystem::path& directory) {
    auto text = platform::readFile(directory / SharedFolderRoots::noteFileName);
    if (!text) return std::nullopt;
    auto parsed = platform::parseJSON(*text);
    if (!parsed) return std::nullopt;
    const Value* id = parsed->find("folderID");
    const std::string* s = id ? id->asString() : nullptr;
    return s ? UUID::parse(*s) : std::nullopt;
}

}  // namespace vt
