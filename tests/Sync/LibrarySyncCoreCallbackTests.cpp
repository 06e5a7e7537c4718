// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include <future>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Drives the sync core by hand through what it is told after a send: a record or proxy saved, a
// save that failed, an account signed out, and finally a whole enrol-and-send run. Most tests set
// paused first, use staged() to put a photo in the state it has while being sent, call the core's
// callback and then settleStore() before reading anything. What they compare is spread over four
// places that must agree: the photo's row in the store, the staged values, the files on disk and
// the core's snapshot. Reading them before settleStore() would race with row updates still waiting
// on the store's queue.
class LibrarySyncCallbackTest : public LibrarySyncCoreTest {
protected:
    // A photo whose staging run left the given pieces, handled as the pump would.
    AssetRow staged(const std::string& name, std::int64_t pending, std::int64_t tiersUploaded,
                    const std::vector<int>& edges, bool withThumb, bool withProxy) {
        // Each name gets its own folder, so photos staged one after another in a test do not share
        // a parent.
        const auto folder = addFolder(base / ("F-" + name));
        jpeg(base / ("F-" + name), name);
        const auto r = addRow(folder, name, pending, tiersUploaded);
        StagedAsset result;
        result.assetID = r.assetID;
        for (int edge : edges) {
            // The 512 edge has its own part, and the other edges are named by their size. Edge 512
            // with withThumb set therefore fills both thumbTiers[512] and thumb with the same
            // file.
            StagedPart part = edge == 512 ? StagedPart::thumb() : StagedPart::thumbTier(edge);
            const fs::path file = pipeline->stagingFolder(r.assetID) / part.fileName();
            writeFile(file, "heic");
            result.thumbTiers[edge] = file;
            if (edge == 512 && withThumb) result.thumb = file;
        }
        if (withProxy) {
            result.proxy = pipeline->stagingFolder(r.assetID) / "proxy.heic";
            writeFile(*result.proxy, "proxy");
            result.proxyLongEdge = 4096;
        }
        // The core has to see the staged result first, because the later save callbacks work from
        // what it noted here. The returned row is the one read before this call, so its
        // fileModifiedAt can be compared with what the store holds afterwards.
        onWork([&] { core->handleStaged(result); });
        return r;
    }
    // Files left in the photo's staging folder.
    std::vector<fs::path> stagedFiles(const UUID& id) {
        std::vector<fs::path> out;
        // With the error code, a staging folder that is already gone gives an empty list instead
        // of throwing, so "removed" and "empty" look the same to the tests.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pipeline->stagingFolder(id), ec)) out.push_back(e.path());
        return out;
    }
    // The order matters: the first step lets the work queue hand its updates to the store, the
    // second waits until the store has run them, and the third lets anything the store sent back
    // to the work queue finish.
    void settleStore() {
        onWork([] {});
        store->queue()->sync([] {});
        onWork([] {});
    }
};

TEST_F(LibrarySyncCallbackTest, RecordSaveMarksTheThumbnailsThatWentOut) {
    paused = true;
    struct Case {
        std::vector<int> edges;
        bool thumb;
        std::int64_t expectedTiers;
        std::int64_t expectedPending;
        bool marked;
    };
    const std::int64_t all = Pending::record | Pending::thumb | Pending::xmp;
    // All three photos start with tier bits 8. With 256, 512 and 1024 staged and a thumb present,
    // the three new bits add 7, giving 15, and nothing stays pending. With 256 and 1024 but no
    // thumb, the bits stay 8 and the thumb is still owed, although two files were staged. The
    // record and xmp bits clear in each case.
    const std::vector<Case> cases{{{256, 512, 1024}, true, 15, 0, true},
                                  {{256, 1024}, false, 8, Pending::thumb, false},
                                  {{}, false, 8, Pending::thumb, false}};
    for (const auto& c : cases) {
        // The number of edges differs per case (3, 2, 0), which makes the photo names, and so
        // their folders, distinct.
        const auto r = staged("p" + std::to_string(c.edges.size()) + ".jpg", all, 8, c.edges, c.thumb, false);
        onWork([&] { core->assetSaved(r.assetID, std::string("tag-1")); });
        settleStore();
        const auto after = row(r.assetID);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->thumbTiersUploaded, c.expectedTiers) << c.edges.size();
        EXPECT_EQ(after->pendingMask, c.expectedPending) << c.edges.size();
        EXPECT_EQ(after->thumbUploadedForMtime, c.marked ? std::optional<Date>(r.fileModifiedAt) : std::nullopt);
        EXPECT_EQ(after->recordChangeTag, std::optional<std::string>("tag-1"));
        EXPECT_TRUE(stagedFiles(r.assetID).empty());
        const auto s = core->snapshot();
        EXPECT_FALSE(s.sentThumbMtime.count(r.assetID));
        EXPECT_FALSE(s.sentThumbTiers.count(r.assetID));
    }
}

// The cache makes more levels of a photo while its record is being sent, and a scan meanwhile
// passes the photo by, since it still owes its thumbnails: once the send ends, the next scan
// finds the levels that did not go.
TEST_F(LibrarySyncCallbackTest, LevelsMadeWhileAPhotoWasSentGoUpAfterItThoughAScanPassedThemBy) {
    paused = true;
    const fs::path trip = base / "Trip";
    const fs::path image = jpeg(trip, "a.jpg");
    const auto scanAndApply = [&] {
        auto delta = scanner->scan(trip, {image}, false);
        EXPECT_TRUE(delta && store->applyScanDelta(*delta));
        return delta ? std::move(delta).value() : ScanDelta{};
    };
    const ScanDelta first = scanAndApply();
    ASSERT_EQ(first.entries.size(), 1u);
    const UUID id = first.entries.front().row.assetID;

    // Only the 512 level is staged, so the levels cached below are ones this send cannot have
    // carried.
    StagedAsset result;
    result.assetID = id;
    result.thumb = pipeline->stagingFolder(id) / StagedPart::thumb().fileName();
    writeFile(*result.thumb, "heic");
    result.thumbTiers[512] = *result.thumb;
    onWork([&] { core->handleStaged(result); });
    cacheLevels(image);
    // The row still owes its thumbnails at this point, so the scan reports no missing levels for
    // it.
    EXPECT_TRUE(scanAndApply().tierEntries().empty());

    onWork([&] { core->assetSaved(id, std::string("tag-1")); });
    settleStore();
    // Only the level that was staged may be marked. If the save marked the levels now in the cache
    // as well, the next scan would find nothing to send.
    ASSERT_EQ(row(id)->thumbTiersUploaded, VTSyncStoreLite::ThumbTier::t512);
    const ScanDelta next = scanAndApply();
    ASSERT_EQ(next.tierEntries().size(), 1u);
    EXPECT_EQ(next.tierEntries().front().row.pendingMask, Pending::record | Pending::thumb);
}

TEST_F(LibrarySyncCallbackTest, SaveOfADeletedRowStillRemovesTheStagedFiles) {
    paused = true;
    const auto r = staged("a.jpg", Pending::record | Pending::thumb, 0, {256, 512}, true, false);
    // The row goes away between staging and the save callback, so the cleanup of files cannot
    // depend on finding it.
    ASSERT_TRUE(store->deleteAsset(r.assetID));
    onWork([&] { core->assetSaved(r.assetID, std::nullopt); });
    settleStore();
    EXPECT_FALSE(row(r.assetID));
    EXPECT_TRUE(stagedFiles(r.assetID).empty());
}

TEST_F(LibrarySyncCallbackTest, FailuresKeepTheBitsAndDropStagedValuesAndFiles) {
    paused = true;
    // Both a thumbnail and a proxy are staged, so that the two failure callbacks each have
    // something of their own to drop.
    const auto r = staged("a.jpg", Pending::record | Pending::thumb | Pending::proxy, 0, {256, 512}, true, true);
    ASSERT_TRUE(staging->asset(r.assetID));
    ASSERT_TRUE(staging->proxy(r.assetID));
    core->assetSaveFailed(r.assetID, cloud::CloudError(cloud::ErrorCode::networkFailure, "network down"));
    core->proxySaveFailed(r.assetID, cloud::CloudError(cloud::ErrorCode::networkFailure, "network down"));
    settleStore();
    // The log names a photo by the first eight characters of its ID and ends with the error's own
    // text.
    const std::string shortID = r.assetID.string().substr(0, 8);
    EXPECT_EQ(logged("☁️ Sync: photo " + shortID + " not sent — network down"), 1u);
    EXPECT_EQ(logged("☁️ Sync: proxy of " + shortID + " not sent — network down"), 1u);
    EXPECT_FALSE(staging->asset(r.assetID));
    EXPECT_FALSE(staging->proxy(r.assetID));
    // The bits survive although the staged values are gone, so the photo is still owed and has to
    // be staged afresh.
    EXPECT_EQ(row(r.assetID)->pendingMask, Pending::record | Pending::thumb | Pending::proxy);
    EXPECT_TRUE(stagedFiles(r.assetID).empty());
    const auto s = core->snapshot();
    EXPECT_TRUE(s.sentThumbMtime.empty() && s.sentThumbTiers.empty() && s.sentProxyMtime.empty() &&
                s.announcedProxy.empty());
}

TEST_F(LibrarySyncCallbackTest, ProxySaveResendsTheRecordOnlyWhenItWasNotAnnounced) {
    paused = true;
    // Here the proxy went through handleStaged, so the save clears the proxy bit, stores the
    // file's date and queues nothing more.
    const auto announced = staged("a.jpg", Pending::proxy, 0, {}, false, true);
    onWork([&] { core->proxySaved(announced.assetID); });
    settleStore();
    EXPECT_EQ(row(announced.assetID)->pendingMask, 0);
    EXPECT_EQ(row(announced.assetID)->proxyUploadedForMtime, std::optional<Date>(announced.fileModifiedAt));
    EXPECT_TRUE(core->snapshot().outbox.empty());

    const auto folder = addFolder(base / "Other");
    // This row never passes through handleStaged. Its proxy save swaps the proxy bit for the
    // record bit and puts the photo in the outbox, so that the record goes out again.
    const auto earlier = addRow(folder, "b.jpg", Pending::proxy);
    onWork([&] { core->proxySaved(earlier.assetID); });
    settleStore();
    EXPECT_EQ(row(earlier.assetID)->pendingMask, Pending::record);
    EXPECT_FALSE(row(earlier.assetID)->proxyUploadedForMtime);  // no proxy of this run was on record
    EXPECT_EQ(core->snapshot().outbox, std::vector<UUID>{earlier.assetID});
}

TEST_F(LibrarySyncCallbackTest, ThePumpAfterASaveSeesTheClearedBits) {
    startAndSettle();
    const auto folder = addFolder(base / "Trip");
    jpeg(base / "Trip", "a.jpg");
    const auto r = addRow(folder, "a.jpg", Pending::record);
    // The store is busy while the save is reported; the photo is queued again meanwhile.
    std::promise<void> release;
    // The future is shared because a shared_future can be copied along with the closure, which a
    // plain future cannot.
    store->queue()->async([gate = release.get_future().share()] { gate.wait(); });
    // Both calls run in one block while the store is held, so the photo is queued again before its
    // record bit can have been cleared in the row.
    onWork([&] {
        core->assetSaved(r.assetID, std::string("t"));
        core->enqueue(r.assetID);
    });
    // The gate must open before settleStore(), which waits on the same store queue and would
    // otherwise never return.
    release.set_value();
    settleStore();
    drainCore();
    // Had the pump acted on the old record bit, the photo would have been staged a second time.
    EXPECT_FALSE(staging->asset(r.assetID));
    EXPECT_TRUE(core->snapshot().outbox.empty());
    EXPECT_EQ(row(r.assetID)->pendingMask, 0);
}

TEST_F(LibrarySyncCallbackTest, SignOutEmptiesStoreStagingAndQueues) {
    paused = true;
    const auto r = staged("a.jpg", Pending::record | Pending::thumb, 0, {256, 512}, true, false);
    // An ID without a row of its own gives the outbox something to lose as well.
    onWork([&] { core->enqueue(uuid(5)); });
    // The sign-out below is raised on the controller, so the core's callbacks have to be installed
    // first.
    core->installEngineCallbacks();
    controller->onAccountSignedOut();
    settleStore();
    EXPECT_EQ(logged("☁️ Sync: local database reset after signing out of the cloud store"), 1u);
    EXPECT_FALSE(row(r.assetID));
    // The staging root may be missing or present but empty; only leftover content fails.
    EXPECT_FALSE(fs::exists(pipeline->stagingRoot()) && !fs::is_empty(pipeline->stagingRoot()));
    const auto s = core->snapshot();
    EXPECT_TRUE(s.outbox.empty() && s.sentThumbMtime.empty() && s.sentThumbTiers.empty());
}

TEST_F(LibrarySyncCallbackTest, EnrollingThreePhotosSendsTheirRecordsAndClearsTheRows) {
    core->installEngineCallbacks();
    const fs::path trip = base / "Trip";
    std::vector<fs::path> images;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        images.push_back(jpeg(trip, name));
        cacheLevels(images.back());
    }
    // Only b.jpg gets a sidecar, so the rating 3 and the label must appear on its record and not
    // on the other two.
    writeFile(trip / "b.xmp",
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" xmp:Label=\"Verde\"/>"
              "</rdf:RDF></x:xmpmeta>\n");
    core->enrollBrowsedFolder(trip, images, {});
    ASSERT_TRUE(eventually([&] {
        drainCore();
        // The count is tested first on purpose: value() throws while the folder has no row yet,
        // and three staged photos imply that the row exists.
        return staging->assetCount() == 3 && staging->folder(store->folderWithMacPath(trip.string())->value().folderID);
    }));
    // Sending starts only once all three photos and the folder are staged, so a single send
    // carries the lot.
    controller->sendNow();
    settle();
    drainCore();
    settleStore();

    const auto folder = *store->folderWithMacPath(trip.string());
    ASSERT_TRUE(folder);
    const auto folderRecord = serverRecord(inLibrary(VTAssetID::folderRecordName(folder->folderID)));
    ASSERT_TRUE(folderRecord);
    EXPECT_EQ(VTFolderRecord::initFromRecord(*folderRecord)->displayName, "Trip");
    auto rows = store->assetsInFolder(folder->folderID);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    for (const auto& r : *rows) {
        const auto record = serverRecord(inLibrary(VTAssetID::assetRecordName(r.assetID)));
        ASSERT_TRUE(record) << r.relativePath;
        const auto value = VTAssetRecord::initFromRecord(*record);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->fileName, r.relativePath);
        EXPECT_EQ(value->folderID, folder->folderID);
        // Four thumbnails on the record match the four bits set in 15, the tier value expected in
        // the row below.
        EXPECT_EQ(value->thumbnailAssetsByEdge().size(), 4u) << r.relativePath;
        EXPECT_EQ(value->rating, r.relativePath == "b.jpg" ? 3 : 0);
        EXPECT_EQ(value->label, r.relativePath == "b.jpg" ? std::optional<std::string>("Verde") : std::nullopt);
        EXPECT_EQ(r.pendingMask, 0) << r.relativePath;
        EXPECT_EQ(r.thumbTiersUploaded, 15) << r.relativePath;
        EXPECT_TRUE(r.recordChangeTag) << r.relativePath;
    }
    EXPECT_EQ(staging->count(), 0u);
    EXPECT_EQ(pipeline->slotCount(), 0u);
    EXPECT_FALSE(fs::exists(pipeline->stagingRoot()) && !fs::is_empty(pipeline->stagingRoot()));
}

}  // namespace
}  // namespace vt::test
