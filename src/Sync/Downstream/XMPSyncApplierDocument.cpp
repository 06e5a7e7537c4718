// SPDX-License-Identifier: GPL-3.0-or-later
// The decision for one received sidecar document, and its write.
#include "Sync/Downstream/XMPSyncApplier.h"

#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Sync/Downstream/SharedFolderEditReport.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <charconv>

namespace vt {

namespace {

using Pending = VTSyncStoreLite::Pending;

std::optional<Date> modifyDateOf(const VTXMPDocument& document) {
    auto text = document.attributeValue("xmp:ModifyDate");
    return text ? VTXMPDocument::parseDate(*text) : std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The record names a writer, and it is not this installation.
bool sentByAnotherDevice(const XMPSyncApplier::Incoming& incoming, VTSyncStoreLite& lite) {
    if (!incoming.writerDevice) return false;
    const auto writer = UUID::parse(*incoming.writerDevice);
    if (!writer) return false;
    auto stored = lite.metaValue(VTSyncStoreLite::deviceUUIDKey);
    if (!stored || !*stored) return true;
    const auto own = UUID::parse(std::string((*stored)->begin(), (*stored)->end()));
    return !own || *own != *writer;
}

// The received record was saved after the document the row holds reached the server; true
// when either moment is unknown (a record or a row of an older build).
bool reachedServerAfterOurs(const XMPSyncApplier::Incoming& incoming, const std::optional<VTSyncStoreLite::AssetRow>& row,
                            VTSyncStoreLite& lite) {
    if (!incoming.serverModifiedAt || !row) return true;
    auto ours = lite.documentReachedServer(row->assetID);
    if (!ours || !*ours) return true;
    return *incoming.serverModifiedAt > **ours;
}

}  // namespace

XMPSyncApplier::Outcome XMPSyncApplier::applyIncoming(const Incoming& incoming) {
    if (incoming.xml.empty())
        return {Outcome::Skipped{incoming.relativePath + ": the record carries no XMP document"}};
    auto found = locateLocalFile(incoming);
    if (!found) {
        // This record will not come again by itself: a scan that finds a photo with its
        // content fetches it again. Written before the outcome, as the fetch position past
        // the record may already be.
        if (auto noted = store_->noteMissedRecord({incoming.assetID, incoming.zoneName, incoming.fingerprint}); !noted)
            VT_BLOG("☁️ Sync ↓: " + incoming.relativePath + " — skipped record not noted, " + noted.error().message);
        return {Outcome::Skipped{incoming.relativePath + " is not on this computer"}};
    }
    // Its photo is here now: nothing is owed for it any more.
    (void)store_->forgetMissedRecord(incoming.assetID, incoming.zoneName);

    auto decided = store_->withOpenStore(
        [&](VTSyncStoreLite& lite) { return applyDocument(incoming, found->imageURL, found->row, lite); });
    if (!decided) return {Outcome::Failed{incoming.relativePath + ": " + decided.error().message}};
    return std::move(decided).value();
}

std::optional<LocalPhotoLocator::Found> XMPSyncApplier::locateLocalFile(const Incoming& incoming) const {
    const LocalPhotoLocator locator(*store_);
    return locator.locate(incoming, locator.zoneFolders(incoming.zoneName));
}

std::optional<XMPSyncApplier::AssetRow> XMPSyncApplier::rowAtPath(const URL& file) const {
    return LocalPhotoLocator(*store_).rowAtPath(file);
}

Result<XMPSyncApplier::Outcome> XMPSyncApplier::applyDocument(const Incoming& incoming, const URL& image,
                                                              const std::optional<AssetRow>& row,
                                                              VTSyncStoreLite& lite) {
    const std::string fileName = image.filename().string();

    std::optional<AssetRow> fresh;
    if (row) {
        auto reread = lite.asset(row->assetID);
        if (!reread) return Error{0, reread.error().description()};
        fresh = std::move(*reread);
    }
    std::optional<URL> localSidecar = sidecarManager_->sidecarURL(image);
    if (localSidecar && platform::lowercaseExtension(*localSidecar) != "xmp") localSidecar.reset();
    const URL target = localSidecar ? *localSidecar : XMPWriter::sidecarURLForWriting(image);
    std::optional<VTXMPDocument> local;
    if (localSidecar)
        if (auto loaded = VTXMPDocument::load(*localSidecar)) local = std::move(*loaded);

    const std::string lastSynced = fresh ? fresh->xmpDigest : std::string();
    const std::string localDigest = local ? local->digest() : std::string();
    const bool unchangedSinceSync = lastSynced == localDigest;
    const VTXMPDocument received(incoming.xml);
    const std::string receivedDigest = received.digest();

    // What we sent ourselves, coming back.
    if (!lastSynced.empty() && lastSynced == receivedDigest) {
        VT_BLOG("↩️ sync echo skipped: " + fileName);
        return Outcome{Outcome::Identical{}};
    }
    // A JPEG beside its RAW file receives the RAW file's document through the RAW's record.
    if (!local) {
        if (auto raw = XMPWriter::siblingWithSameBaseName(image)) {
            if (auto twinSidecar = sidecarManager_->sidecarURL(*raw)) {
                auto twin = VTXMPDocument::load(*twinSidecar);
                if (twin && twin->digest() == receivedDigest) {
                    VT_BLOG("↩️ sync echo skipped: " + fileName + " — that document belongs to the twin RAW " +
                            raw->filename().string() + ", not to it");
                    return Outcome{Outcome::Identical{}};
                }
            }
        }
    }

    const std::optional<std::string> person = modifierName(incoming);
    const std::string folderName = platform::lastPathComponent(image.parent_path());
    const std::optional<Date> tombstone = resetTombstoneDate(image);

    bool copyLocalFirst = false;
    std::optional<URL> conflictCopy;
    bool refuse = false;
    if (local) {
        VTXMPDocument::Resolution resolution = VTXMPDocument::resolve(*local, received);
        // Equal dates (a tool that sets the rating and leaves xmp:ModifyDate alone) say nothing
        // about which is newer. A document another device sent that differs from what we last
        // synced wins where nothing changed here since (the sidecar is as synced and no edit
        // of it waits to go up) and it reached the server after ours did; where both changed,
        // the local one stays and the other is set aside. Two computers that each sent an
        // edit before seeing the other's so keep the one saved last, instead of each taking
        // the other's. Our own record coming back can only be an older value of ours.
        const bool localEditOwed = fresh && (fresh->pendingMask & Pending::xmp) != 0;
        if (resolution == VTXMPDocument::Resolution::keepLocal && unchangedSinceSync && !localEditOwed &&
            !lastSynced.empty() && local->modifyDate() == received.modifyDate() &&
            sentByAnotherDevice(incoming, lite) && reachedServerAfterOurs(incoming, fresh, lite))
            resolution = VTXMPDocument::Resolution::takeRemote;
        switch (resolution) {
        case VTXMPDocument::Resolution::identical:
            return Outcome{Outcome::Identical{}};
        case VTXMPDocument::Resolution::takeRemote:
            copyLocalFirst = !unchangedSinceSync;
            break;
        case VTXMPDocument::Resolution::keepLocal:
            if (!unchangedSinceSync) conflictCopy = saveConflictCopy(incoming.xml, image);
            return keepLocal(incoming, image, person, folderName, conflictCopy);
        }
    } else if (tombstone) {
        const auto receivedDate = modifyDateOf(received);
        refuse = !(receivedDate && *receivedDate > *tombstone);
    } else if (!lastSynced.empty()) {
        refuse = true;  // synced once, and the sidecar is gone since
    } else {
        // Never synced: a sidecar still owed to the cloud was deleted here before it went up.
        refuse = fresh && (fresh->pendingMask & Pending::xmp) != 0;
    }

    if (refuse) {
        VT_BLOG("🧹 Sync ↓: " + fileName + " — the sidecar was deleted here" +
                (tombstone ? " (" + platform::formatISO8601(*tombstone) + ")" : std::string()) +
                ", the document from the cloud does not bring it back");
        return keepLocal(incoming, image, person, folderName, std::nullopt);
    }

    // An editor open on the photo writes its own settings at its next commit and would drop
    // the received ones unseen: the received document waits beside the photo instead.
    if (isOpenInRawEditor(image)) {
        conflictCopy = saveConflictCopy(incoming.xml, image);
        VT_BLOG("☁️ Sync ↓: " + fileName + " is open in the RAW editor — not overwritten, " +
                "the editor's next commit would have erased the received document");
        return keepLocal(incoming, image, person, folderName, conflictCopy);
    }
    if (copyLocalFirst) conflictCopy = saveConflictCopy(local->xml, image);

    if (person) {
        SharedFolderEditReport::applied(local ? std::optional<std::string>(local->xml) : std::nullopt, incoming.xml,
                                        image, *person, folderName, hooks());
    }

    // The row first: the write's own change note then finds the digest it brings and sends nothing.
    const std::optional<Date> receivedDate = modifyDateOf(received);
    if (!fresh) {
        VT_BLOG("☁️ Sync ↓: " + fileName + " has no row in the local database " +
                "(a folder never enrolled): the sidecar is written, nothing to send back up");
    } else {
        AssetRow updated = *fresh;
        updated.xmpDigest = receivedDigest;
        updated.xmpModifiedAt = receivedDate;
        updated.recordChangeTag = incoming.changeTag;
        updated.pendingMask |= Pending::record | Pending::thumb;
        updated.thumbTiersUploaded = 0;
        if (auto stored = lite.upsertAsset(updated); !stored) return Error{0, stored.error().description()};
        if (incoming.serverModifiedAt) (void)lite.setDocumentReachedServer(updated.assetID, *incoming.serverModifiedAt);
    }

    if (auto written = XMPWriter::writeSidecarText(incoming.xml, target, image); !written) {
        if (fresh) (void)lite.upsertAsset(*fresh);
        return Outcome{Outcome::Failed{fileName + ": sidecar not written — " + written.error().description()}};
    }

    clearResetTombstone(image);
    const int rating = ratingOf(incoming.xml);
    const std::string writer = person                  ? *person
                               : incoming.writerDevice ? incoming.writerDevice->substr(0, 8)
                                                       : std::string("unknown");
    const std::string date = receivedDate ? platform::formatISO8601(*receivedDate) : std::string("none");
    VT_BLOG("☁️ Sync ↓: " + fileName + " — sidecar updated from the cloud" + " (rating " + std::to_string(rating) +
            ", xmp:ModifyDate " + date + ", written by " + writer + ")" + "; digest " + receivedDigest.substr(0, 12) +
            " recorded BEFORE the write, " + "the file system's event will not start the upload again");
    return Outcome{Outcome::Wrote{image, rating, fresh ? std::optional<UUID>(fresh->assetID) : std::nullopt, conflictCopy}};
}

XMPSyncApplier::Outcome XMPSyncApplier::keepLocal(const Incoming& incoming, const URL& image,
                                                  const std::optional<std::string>& person,
                                                  const std::string& folderName,
                                                  const std::optional<URL>& conflictCopy) {
    if (person) SharedFolderEditReport::setAside(incoming.xml, image, *person, folderName, conflictCopy, hooks());
    return {Outcome::KeptLocal{image.filename().string(), conflictCopy}};
}

std::optional<std::string> XMPSyncApplier::modifierName(const Incoming& incoming) {
    if (!VTSchema::isSharedFolderZone(incoming.zoneName)) return std::nullopt;
    const Hooks services = hooks();
    // Without the people service no name is known, and no change is attributed to anyone.
    if (!services.displayName) return std::nullopt;
    const std::string modifiedBy = incoming.modifiedBy.value_or(std::string());
    if (!modifiedBy.empty()) {
        const std::optional<std::string> own =
            services.ownUserRecordName ? services.ownUserRecordName() : std::nullopt;
        if (own && *own == modifiedBy) return std::nullopt;
        if (!own && services.resolveOwnIdentity) services.resolveOwnIdentity();
    }
    return services.displayName(modifiedBy, incoming.zoneName);
}

int XMPSyncApplier::ratingOf(std::string_view xml) {
    const auto value = VTXMPDocument(std::string(xml)).attributeValue("xmp:Rating");
    if (!value) return 0;
    std::string_view text = trimmed(*value);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return 0;
    }
    int rating = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rating);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return rating;
}

}  // namespace vt
