// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Downstream/ResetTombstones.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/SyncState/VTFingerprint.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

namespace fs = std::filesystem;

// A sidecar as other tools write it, with the rating and modify date in the description's
// start tag; an empty date leaves xmp:ModifyDate out.
inline std::string sidecarText(const std::string& modifyDate, int rating, const std::string& exposure = "+0.50") {
    // This piece ends inside the description's start tag, so the date can still be added as an
    // attribute before the exposure closes the tag.
    std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "    xmp:Rating=\"" + std::to_string(rating) + "\"\n";
    if (!modifyDate.empty()) text += "    xmp:ModifyDate=\"" + modifyDate + "\"\n";
    text += "    crs:Exposure2012=\"" + exposure + "\"/>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>\n";
    return text;
}

// The digest as the library computes it for this text, for comparison with a row's xmpDigest.
inline std::string digestOf(const std::string& text) { return VTXMPDocument(text).digest(); }

// Every file below the folder with its content (the sync store's folder "sync" left out);
// what "nothing was written" is checked against.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by full path and sorted, so two snapshots can be compared with ==.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Matches the name at any depth, and is tested first so that neither the folder nor its
        // contents are listed.
        if (it->path().filename() == "sync") {
            it.disable_recursion_pending();
        } else if (it->is_symlink()) {
            files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files[it->path().string()] = readFile(it->path());
        } else {
            // Folders are listed as well, so a new empty one is noticed.
            files[it->path().string()] = "<dir>";
        }
    }
    return files;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& text) {
    // Finds the text anywhere within a line, so a caller can give just the part of a message that
    // matters.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A temporary library: an enrolled folder "Photos" with its folder row, a sync store of its
// own and an applier over it. The process-wide tables the applier touches start empty.
class DownstreamLibrary : public ::testing::Test {
protected:
    using AssetRow = VTSyncStoreLite::AssetRow;
    using Outcome = XMPSyncApplier::Outcome;

    TempDir dir;
    fs::path photos;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<XMPSyncApplier> applier;
    UUID folderID = UUID::random();
    std::string zoneName = VTSchema::libraryZoneName;

    // Guards invalidated, which the hook fills and invalidatedImages() reads.
    std::mutex invalidatedLock;
    std::vector<fs::path> invalidated;

    void SetUp() override {
        fs::create_directories(dir.path() / "Library" / "Photos");
        // canonical() needs an existing path, so the folder is made first. It resolves links in
        // the temporary path, and the rows then hold the real location.
        photos = fs::canonical(dir.path() / "Library" / "Photos");
        store = std::make_shared<SyncStore>(dir.path() / "sync");
        // The id and zone match those that addPhoto(), incomingFor() and assetRecord() use, so
        // their photos belong to this folder.
        VTSyncStoreLite::FolderRow folder{folderID, photos.string(), "Photos", "Photos", zoneName};
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
        applier = std::make_shared<XMPSyncApplier>(store);
        // Clears what an earlier test in the same process may have left behind, before this one
        // installs its own hook.
        resetProcessTables();
        CacheInvalidationHook::install([this](const fs::path& image, bool developChange, bool fromMonitor) {
            std::lock_guard guard(invalidatedLock);
            // Keeps only develop changes that were not reported by the monitor; other
            // invalidations pass unnoticed.
            if (developChange && !fromMonitor) invalidated.push_back(image);
        });
    }

    void TearDown() override {
        // Queued work runs while the hook and the fixture still exist. The hook holds a pointer to
        // this fixture, so it must be removed before the fixture goes.
        platform::MainQueue::drain();
        CacheInvalidationHook::install(nullptr);
        resetProcessTables();
    }

    static void resetProcessTables() {
        XMPSyncApplier::updateHooks([](XMPSyncApplier::Hooks& hooks) { hooks = {}; });
        // The stored table is removed before the loaded one is forgotten. The other way round, a
        // load in between could bring the old entries back.
        platform::UserDefaults::standard().remove(ResetTombstones::defaultsKey);
        ResetTombstones::forgetLoadedTableForTesting();
        XMPWriteGuard::setReadOnlyRoots({});
        resetRawEditorRegistryForTesting();
        RawEditHistory::resetForTesting();
        XMPSidecarManager::clearCaches();
    }

    // A photo file with its row; the row's fingerprint is the file's.
    AssetRow addPhoto(const std::string& name, const std::string& contents, const std::string& xmpDigest = "",
                      std::int64_t pendingMask = 0) {
        writeFile(photos / name, contents);
        AssetRow row;
        row.assetID = UUID::random();
        row.folderID = folderID;
        row.relativePath = name;
        row.rootPath = photos.string();
        // Size and fingerprint come from the same contents as the file, so the row describes the
        // file exactly.
        row.byteSize = static_cast<std::int64_t>(contents.size());
        row.fingerprint = VTFingerprint::ofData(contents);
        row.xmpDigest = xmpDigest;
        row.pendingMask = pendingMask;
        // The four tier bits 1, 2, 4 and 8 together: the thumbnails count as uploaded.
        row.thumbTiersUploaded = 15;
        // incomingFor() and assetRecord() use "tag-2", so what they deliver differs from the state
        // this row knows.
        row.recordChangeTag = "tag-1";
        // An expectation and not an assertion, because gtest's ASSERT macros need a function that
        // returns void.
        EXPECT_TRUE(store->upsertAsset(row));
        return row;
    }

    std::optional<AssetRow> rowOf(const UUID& assetID) {
        auto row = store->asset(assetID);
        // A failed read and a missing row both come back as no value.
        return row ? *row : std::nullopt;
    }

    // The document as another computer sends it for the photo of the row; the sender kept
    // the photo under another root.
    XMPSyncApplier::Incoming incomingFor(const AssetRow& row, const std::string& xml) {
        XMPSyncApplier::Incoming in;
        in.assetID = row.assetID;
        // Differs from the root in the row, so the photo has to be found by its id or relative
        // path and not by the sender's full path.
        in.macRootPath = "/Users/someone/Pictures";
        in.relativePath = row.relativePath;
        in.fingerprint = row.fingerprint;
        in.changeTag = "tag-2";
        in.writerDevice = "9F3C2A71-0000-4000-8000-000000000001";
        in.zoneName = zoneName;
        in.xml = xml;
        return in;
    }

    // The "VTAsset" record another computer saved for the photo.
    cloud::Record assetRecord(const AssetRow& row, const std::string& xml, const std::string& zone = "",
                              const std::string& senderRoot = "/Users/someone/Pictures") {
        VTAssetRecord value;
        value.id = row.assetID;
        value.folderID = row.folderID;
        value.fileName = fs::path(row.relativePath).filename().string();
        value.relativePath = row.relativePath;
        value.macRootPath = senderRoot;
        value.contentFingerprint = row.fingerprint;
        value.xmpContent = xml;
        value.xmpWriterDevice = "9F3C2A71-0000-4000-8000-000000000001";
        // An empty zone means the fixture's own; a test passes another name to place the record
        // elsewhere.
        const cloud::RecordID id(VTAssetID::assetRecordName(row.assetID), cloud::ZoneID(zone.empty() ? zoneName : zone));
        // The draft only collects the fields that the value writes. The record returned is built
        // from them with a change tag, dates and users, as one that came from the server has.
        cloud::Record draft(VTSchema::RecordType::asset, id);
        value.apply(draft);
        const Date now = std::chrono::system_clock::now();
        return cloud::Record::fromServer(VTSchema::RecordType::asset, id, draft.fields(),
                                         {"tag-2", now, now, cloud::RecordID("_creator"), cloud::RecordID("_someone")});
    }

    std::vector<fs::path> invalidatedImages() {
        // Returns a copy made under the lock, so the caller can inspect it while the hook goes on
        // adding.
        std::lock_guard guard(invalidatedLock);
        return invalidated;
    }
};

}  // namespace vt::test
