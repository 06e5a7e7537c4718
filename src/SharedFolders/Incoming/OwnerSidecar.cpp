// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing a mirrored photo into step with the owner's record: recording that both agree,
// adopting the owner's text as the local sidecar, and setting the user's losing edit aside
// as a conflict copy, a history version and an activity event.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/Incoming/MirrorSidecarWriter.h"
#include "Sync/Downstream/ConflictCopies.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Settles what happens locally once a photo's text and the owner's have been compared. When both
// agree, only the digest and change tag are recorded, in a job on the work queue; when the owner's
// text wins, the losing text is set aside first and the sidecar replaced after that. Each step
// looks the photo up again by its ID and does nothing if the catalogue no longer holds it. The
// digest kept here is what later tells a local edit from adopted text. The sorted JSON built first
// lets two texts' develop settings be compared as plain strings.
std::optional<std::string> developJSON(const std::string& text) {
    XMPParser parser;
    auto metadata = parser.parse(text);
    if (!metadata) return std::nullopt;
    return RawDevelopClipboard::payloadFromXMP(*metadata).sortedJSONData();
}

}  // namespace

void SharedFolderParticipantService::recordSyncedSidecar(const UUID& assetID, std::string digest,
                                                         std::optional<std::string> changeTag) {
    // The queued job holds only a weak pointer, so it does not keep the service alive, and it
    // looks the photo up when it runs because the catalogue may have changed by then.
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, assetID, digest = std::move(digest), changeTag = std::move(changeTag)] {
        auto self = weak.lock();
        if (!self) return;
        auto located = self->locateAsset(assetID);
        if (!located) return;
        SharedFolderAssetEntry& asset = self->catalog_.folders[located->first].assets.at(located->second);
        asset.xmpDigest = digest;
        asset.changeTag = changeTag;
        self->saveCatalog();
    });
}

// Changes the catalogue in memory only; saving it is left to the caller, as yieldToOwner does. The
// caller must also have set aside any local text worth keeping, since the write replaces it.
void SharedFolderParticipantService::adoptRemoteSidecar(const std::string& text, const UUID& assetID,
                                                        const std::optional<std::string>& changeTag) {
    auto located = locateAsset(assetID);
    if (!located) return;
    SharedFolderEntry& entry = catalog_.folders[located->first];
    SharedFolderAssetEntry& asset = entry.assets.at(located->second);
    // Recorded before the write: the change note the write causes then finds its own text
    // and sends nothing back.
    asset.xmpDigest = VTXMPDocument(text).digest();
    asset.changeTag = changeTag;

    auto preview = previewURL(entry, asset);
    if (!preview) {
        log("🤝 Shared: sidecar of " + asset.fileName + " not written — the name leads outside the local copy");
        return;
    }
    std::error_code error;
    // A sidecar can come before the preview's bytes: applyAssetRecord applies it ahead of
    // adoptStagedBytes, so the folder may not exist yet.
    fs::create_directories(preview->parent_path(), error);
    // A folder that cannot be made becomes a Status too, so both failures end in the same log line
    // below.
    Status written = error ? Status(Error{error.value(), error.message()})
                           : MirrorSidecarWriter::write(text, *preview, preview->parent_path());
    if (!written) {
        log("🤝 Shared: sidecar of " + asset.fileName + " not written — " + written.error().message);
        return;
    }
    thumbnailCache().invalidateCache(*preview, true, false);
}

std::optional<SharedFolderParticipantService::URL> SharedFolderParticipantService::writeConflictCopy(
    const std::string& text, const UUID& assetID) {
    auto located = locateAsset(assetID);
    if (!located) return std::nullopt;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    auto preview = previewURL(entry, entry.assets.at(located->second));
    if (!preview) return std::nullopt;
    const std::string base = ConflictCopies::prefix(*preview) + ConflictCopies::stamp(now());
    // Two copies set aside within one second keep both texts: the later one takes "-2", "-3"…
    for (int n = 1; n < 1000; ++n) {
        // The first try is the bare base and the last ends in "-999"; if all of them are taken,
        // nothing is written.
        const fs::path copy = preview->parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (platform::entryExists(copy)) continue;
        // Only a taken name leads to the next number; a failed write ends the search.
        if (platform::atomicWrite(copy, text)) return copy;
        return std::nullopt;
    }
    return std::nullopt;
}

// Both texts come in as arguments, so the comparison does not depend on which of them is on disk.
// The event is posted even when the develop settings match; it then carries inHistory as false and
// no version is recorded.
void SharedFolderParticipantService::recordSupersededEdit(const std::string& localText, const std::string& ownerText,
                                                          const UUID& assetID) {
    auto located = locateAsset(assetID);
    if (!located) return;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    const SharedFolderAssetEntry& asset = entry.assets.at(located->second);
    auto preview = previewURL(entry, asset);

    const auto localJSON = developJSON(localText);
    const auto ownerJSON = developJSON(ownerText);
    // Settings that cannot be read on either side count as different: the user's are kept.
    const bool developDiffers = !localJSON || !ownerJSON || *localJSON != *ownerJSON;
    bool inHistory = false;
    if (developDiffers && preview) {
        XMPParser parser;
        auto metadata = parser.parse(localText);
        RawDevelopClipboard::Payload payload =
            metadata ? RawDevelopClipboard::payloadFromXMP(*metadata) : RawDevelopClipboard::payloadFromXMP(std::nullopt);
        // Taken before queueing, so the version bears the time the edit was superseded and not the
        // time the history queue reached it.
        const Date savedAt = now();
        // The path and payload are captured by value, because the catalogue references used above
        // must not be followed from another queue.
        RawEditHistory::queue()->async([image = *preview, savedAt, payload] {
            RawEditHistory::record(image, savedAt, payload, std::nullopt);
        });
        inHistory = true;
    }
    auto event = SharedFolderActivity::Event::make(SharedFolderActivity::Kind::superseded, asset.fileName,
                                                   entry.ownerDisplayName, entry.displayName, preview, inHistory);
    event.date = now();
    SharedFolderActivity::post(std::move(event));
}

// The order matters: the user's text is put aside while the old sidecar is still in place, then
// adoption replaces it, and one save at the end stores the new digest and tag.
void SharedFolderParticipantService::yieldToOwner(const UUID& assetID, const std::string& localText,
                                                  const std::string& ownerText, const cloud::Record& ownerRecord) {
    writeConflictCopy(localText, assetID);
    recordSupersededEdit(localText, ownerText, assetID);
    std::optional<std::string> changeTag;
    // An empty tag is stored as no tag, so the catalogue has a single form for its absence.
    if (!ownerRecord.recordChangeTag().empty()) changeTag = ownerRecord.recordChangeTag();
    adoptRemoteSidecar(ownerText, assetID, changeTag);
    saveCatalog();
}

}  // namespace vt
