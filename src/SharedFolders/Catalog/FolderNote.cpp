// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/FolderNote.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Sync/Staging/StagedPart.h"

namespace vt {

using vt::Value;
using vt::ValueMap;

std::string FolderNote::noteText(const std::optional<std::string>& ownerDisplayName) {
    std::string text;
    if (ownerDisplayName && !ownerDisplayName->empty()) text = "Cartella condivisa con te da " + *ownerDisplayName + ". ";
    text += "Copia locale di una cartella condivisa con te (Vantrel). ";
    text += "I file sono le ANTEPRIME (fino a " + std::to_string(largestUploadedPreviewEdge) +
            "px) inviate da chi condivide, con il suo ";
    text += "sviluppo gia' applicato — non gli originali, che restano sul suo computer. ";
    text += "Accanto a ognuna c'e' il suo sidecar .xmp verbatim: modificarlo lo ";
    text += "rimanda indietro.";
    return text;
}

std::string FolderNote::json(const SharedFolderEntry& entry) {
    ValueMap map{{"folderID", Value(entry.folderID.string())},
                 {"zoneName", Value(entry.zoneName)},
                 {"ownerName", Value(entry.ownerName)},
                 {"displayPath", Value(entry.displayPath)},
                 {"note", Value(noteText(entry.ownerDisplayName))}};
    if (entry.ownerDisplayName && !entry.ownerDisplayName->empty())
        map.emplace("ownerDisplayName", Value(*entry.ownerDisplayName));
    return platform::toJSON(Value(std::move(map)));
}

bool FolderNote::write(const SharedFolderEntry& entry, const std::filesystem::path& directory) {
    return platform::atomicWrite(directory / SharedFolderRoots::noteFileName, json(entry)).ok();
}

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
