// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"
#include "Sync/Tool/SyncTool.h"

#include <future>
#include <map>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks how the pump empties the outbox: a queued photo becomes a staged record, goes to
// rendering, waits or leaves the queue, depending on its pending bits, the free budget and whether
// its file can be reached. Other tests feed finished render results straight to the core, build
// single records from sidecars, and look at what is reported about photos that stay behind. The
// tests share the fixture's staging area, render pipeline and store, and make queue changes
// through onWork. Results that arrive later need drainCore, startAndSettle or a polling wait
// before they are checked.
std::string pumpSidecarText(const std::string& rating, std::size_t size = 0) {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
        rating + "\" xmp:Label=\"Rosso\"/></rdf:RDF></x:xmpmeta>\n";
    // Spaces after the closing tag bring the file to an exact byte count without changing what the
    // XML says. A size of 0 leaves the text as it is.
    if (text.size() < size) text.append(size - text.size(), ' ');
    return text;
}

class LibrarySyncPumpTest : public LibrarySyncCoreTest {
protected:
    // A photo on a removable disk that is not plugged in.
    AssetRow offlineRow(std::int64_t pending = Pending::record) {
        static const FolderRow folder{uuid(900), "/Volumes/NoSuchDisk/Trip", "Trip", "NoSuchDisk", "VantrelLibrary"};
        // The counter keeps the names apart (p1.jpg, p2.jpg and so on) when one test asks for
        // several rows.
        return addRow(folder, "p" + std::to_string(++rows) + ".jpg", pending);
    }
    void queue(const std::vector<UUID>& ids) {
        // All IDs go in within one piece of work and in the given order, which the outbox checks
        // rely on.
        onWork([&] {
            for (const auto& id : ids) core->enqueue(id);
        });
    }
    void pump() { onWork([&] { core->pumpOutbox(); }); }
    // Counts saves only, so a queued deletion of the same record would not be mistaken for one.
    std::size_t pendingSaves(const std::string& recordName) {
        std::size_t n = 0;
        for (const auto& c : pending())
            if (c.recordID.recordName == recordName && c.kind == cloud::PendingRecordZoneChange::Kind::saveRecord) ++n;
        return n;
    }
    int rows = 0;
};

TEST_F(LibrarySyncPumpTest, BudgetFollowsTheStagedPhotoRecords) {
    startAndSettle();
    struct Case {
        std::size_t alreadyStaged;
        std::size_t taken;
    };
    // Staged photo records may reach 48 in all: with 40 staged the pump takes 8, with 48 none,
    // with 47 one.
    for (const Case c : {Case{40, 8}, Case{48, 0}, Case{47, 1}}) {
        staging->reset();
        onWork([&] { core->clearQueues(); });
        for (std::size_t i = 0; i < c.alreadyStaged; ++i) staging->setAsset(UUID::random(), assetValue(uuid(1), uuid(2)));
        std::vector<UUID> ids;
        // Nine rows are one more than the largest budget here, so a remainder stays in the outbox
        // in every case.
        for (int i = 0; i < 9; ++i) ids.push_back(offlineRow().assetID);
        queue(ids);
        const UUID folder = uuid(77);
        // The folder record is staged next to the photos to show that it uses up none of their
        // budget and leaves its queue even when no photo can.
        staging->setFolder(folder, folderValue(folder));
        onWork([&] { core->declareFolder(FolderRow{folder, "/x/Trip", "Trip", "Disk", "VantrelLibrary"}); });
        pump();
        const auto s = core->snapshot();
        EXPECT_EQ(staging->assetCount(), c.alreadyStaged + c.taken) << c.alreadyStaged;
        // Photos are taken from the front. With 8 taken, only the ninth ID may be left.
        EXPECT_EQ(s.outbox, std::vector<UUID>(ids.begin() + static_cast<long>(c.taken), ids.end())) << c.alreadyStaged;
        EXPECT_TRUE(s.folderOutbox.empty());
    }
    EXPECT_EQ(logged("☁️ Sync: 8 metadata records ready, 0 photos being prepared (1 waiting)"), 1u);
}

TEST_F(LibrarySyncPumpTest, RowsWithoutRecordOrThumbDebtLeaveSilentlyAndGoneRowsWithALine) {
    startAndSettle();
    const auto folder = addFolder(base / "Trip");
    // Neither a proxy bit nor a sidecar bit alone makes the pump send anything; it takes record or
    // thumbnail debt.
    const auto proxyOnly = addRow(folder, "p.jpg", Pending::proxy);
    const auto xmpOnly = addRow(folder, "x.jpg", Pending::xmp);
    const UUID gone = uuid(55);
    queue({proxyOnly.assetID, xmpOnly.assetID, gone});
    pump();
    EXPECT_TRUE(core->snapshot().outbox.empty());
    EXPECT_EQ(staging->assetCount(), 0u);
    EXPECT_EQ(logged("☁️ Sync: " + gone.string() + " leaves the queue — it no longer has a row in the store"), 1u);
    // The single line belongs to the vanished row, so the other two left without a word.
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(row(proxyOnly.assetID)->pendingMask, Pending::proxy);  // only recovery cleans these
}

TEST_F(LibrarySyncPumpTest, ThumbDebtGoesToRenderingUnlessOfflineAndARefusedSlotWaitsAtTheHead) {
    startAndSettle();
    const auto folder = addFolder(base / "Trip");
    // With the levels cached beforehand, rendering can supply all four tiers once a slot is free.
    cacheLevels(jpeg(base / "Trip", "a.jpg"));
    const auto withProxy = addRow(folder, "a.jpg", Pending::record | Pending::thumb | Pending::proxy);
    const auto offline = offlineRow(Pending::record | Pending::thumb);
    queue({offline.assetID});

    // Every slot taken: the photo needing thumbnails goes back to the head.
    std::vector<UUID> holders;
    // Strangers hold every slot, so the pump's own reservation has to fail.
    for (std::size_t i = 0; i < AssetRenderPipeline::kSlotLimit; ++i) {
        holders.push_back(UUID::random());
        ASSERT_TRUE(pipeline->reserveSlot(holders.back()));
    }
    // This row needs no slot, yet it must stay behind the refused one: the pump stops there and
    // keeps the order.
    const auto behind = offlineRow();
    queue({withProxy.assetID, behind.assetID});
    pump();
    auto s = core->snapshot();
    EXPECT_EQ(s.outbox, (std::vector<UUID>{withProxy.assetID, behind.assetID}));
    ASSERT_TRUE(staging->asset(offline.assetID));
    // The file cannot be opened, so the record says its pixel size is unknown.
    EXPECT_TRUE(staging->asset(offline.assetID)->pixelSizeIsUnknown);
    EXPECT_FALSE(staging->asset(offline.assetID)->captureDate);
    // An empty synchronous block waits for store work queued before it, so the row read next
    // includes any write the pump asked for.
    store->queue()->sync([] {});
    EXPECT_EQ(row(offline.assetID)->pendingMask, Pending::record | Pending::thumb);

    EXPECT_TRUE(s.rendering.empty());

    // Discarding the holders' staging gives their slots back, which lets the next pump render the
    // photo at the head.
    for (const auto& id : holders) pipeline->discardStaging(id);
    EXPECT_EQ(pipeline->cachedTierMask(base / "Trip" / "a.jpg"), 15);
    pump();
    drainCore();
    s = core->snapshot();
    EXPECT_TRUE(s.outbox.empty());
    EXPECT_TRUE(s.rendering.empty());
    // The proxy debt is gone once the photo has been prepared, while the record and thumbnail bits
    // remain with the record only staged.
    EXPECT_EQ(row(withProxy.assetID)->pendingMask, Pending::record | Pending::thumb);
    const auto staged = staging->asset(withProxy.assetID);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->thumb && staged->thumb256 && staged->thumb1024 && staged->thumb2048);
    EXPECT_EQ(s.sentThumbTiers.at(withProxy.assetID), 15);
}

TEST_F(LibrarySyncPumpTest, PausedDisabledOrSuspendedPumpOnlyReports) {
    queue({offlineRow().assetID});
    // Each round applies one brake alone: round 0 switches sync off, round 1 pauses it, round 2
    // suspends it for maintenance.
    for (int round = 0; round < 3; ++round) {
        enabled = round != 0;
        paused = round == 1;
        core->setMaintenanceSuspended(round == 2);
        pump();
    }
    EXPECT_EQ(reports().size(), 3u);
    EXPECT_EQ(core->snapshot().outbox.size(), 1u);
    // A held-back pump must not start the missing engine either.
    EXPECT_FALSE(core->snapshot().startInFlight);
    EXPECT_FALSE(controller->privateEngine());
}

TEST_F(LibrarySyncPumpTest, MissingEngineIsStartedOnceAndThePumpRunsAgain) {
    const auto photo = offlineRow();
    queue({photo.assetID});
    // The start reads the engines' saved state from the store: held there until both pumps have
    // run, it is surely still under way when the second pump comes.
    std::promise<void> release;
    // A shared future is used because it can be copied along with the block, which a plain one
    // cannot.
    store->queue()->async([held = release.get_future().share()] { held.wait(); });
    pump();
    pump();
    release.set_value();
    // The start finishes on its own time, so the test polls for both the staged photo and the end
    // of the start.
    ASSERT_TRUE(eventually(
        [&] { return staging->asset(photo.assetID).has_value() && !core->snapshot().startInFlight; }));
    EXPECT_TRUE(controller->privateEngine());
    // Two pumps asked for this photo, yet only one save may be waiting.
    EXPECT_EQ(pendingSaves(VTAssetID::assetRecordName(photo.assetID)), 1u);
}

TEST_F(LibrarySyncPumpTest, SidecarGoesInlineUpToTheLimitAndRatingsParseStrictly) {
    const auto folder = addFolder(base / "Trip");
    jpeg(base / "Trip", "a.jpg");
    const auto photo = addRow(folder, "a.jpg", Pending::record);
    struct Case {
        std::string rating;
        std::size_t size;
        std::int64_t expectedRating;
        bool inline_;
    };
    // A signed whole number is accepted, so "+3" gives 3 and "-1" stays -1. "4.5" and "five" give
    // 0, so a fraction is not cut down to 4. The limit is inclusive: 512000 bytes go inline,
    // 512001 become an asset.
    const std::vector<Case> cases{{"5", 512000, 5, true}, {"+3", 0, 3, true},  {"-1", 0, -1, true},
                                  {"4.5", 0, 0, true},    {"five", 0, 0, true}, {"2", 512001, 2, false}};
    for (const auto& c : cases) {
        // The sidecar here is a.xmp, without the photo's own extension, and each round overwrites
        // the last one.
        writeFile(base / "Trip" / "a.xmp", pumpSidecarText(c.rating, c.size));
        std::optional<VTAssetRecord> record;
        onWork([&] { record = core->buildAssetRecord(photo, {}, std::nullopt); });
        ASSERT_TRUE(record) << c.rating;
        EXPECT_EQ(record->rating, c.expectedRating) << c.rating;
        EXPECT_EQ(record->label, std::optional<std::string>("Rosso"));
        EXPECT_EQ(record->xmpContent.empty(), !c.inline_) << c.rating;
        EXPECT_EQ(record->xmpAsset != nullptr, !c.inline_) << c.rating;
        EXPECT_GT(record->pixelWidth, 0);
        EXPECT_FALSE(record->pixelSizeIsUnknown);
    }
    EXPECT_EQ(logged("☁️ Sync: sidecar of a.jpg over the inline limit (512001 byte) — va in xmpAsset"), 1u);
    // The last case was over the limit, so its sidecar has a copy in the photo's staging folder.
    EXPECT_TRUE(fs::exists(pipeline->stagingFolder(photo.assetID) / "xmp.xmp"));
}

TEST_F(LibrarySyncPumpTest, StagedResultsBecomeProxyAndPhotoRecords) {
    paused = true;  // the pumps after each result only report
    const auto folder = addFolder(base / "Trip");
    jpeg(base / "Trip", "a.jpg");
    jpeg(base / "Trip", "b.jpg");
    jpeg(base / "Trip", "c.jpg");
    const auto a = addRow(folder, "a.jpg", Pending::record | Pending::thumb);
    const auto b = addRow(folder, "b.jpg", Pending::record | Pending::thumb);
    const auto c = addRow(folder, "c.jpg", Pending::record | Pending::thumb);
    const fs::path files = base / "files";
    writeFile(files / "t256", "x");
    writeFile(files / "t1024", "x");
    writeFile(files / "proxy", "x");

    // Three kinds of result: some thumbnail tiers, a proxy alone, and nothing at all without an
    // error.
    StagedAsset tiers{a.assetID, std::nullopt, {{256, files / "t256"}, {1024, files / "t1024"}}, std::nullopt, 0, false,
                      std::nullopt};
    StagedAsset proxyOnly{b.assetID, std::nullopt, {}, files / "proxy", 4096, true, std::nullopt};
    StagedAsset nothing{c.assetID, std::nullopt, {}, std::nullopt, 0, false, std::nullopt};
    onWork([&] {
        core->handleStaged(tiers);
        core->handleStaged(proxyOnly);
        core->handleStaged(nothing);
    });
    const auto s = core->snapshot();
    // The 256 and 1024 tiers set two of the four bits in 15, which makes 5.
    EXPECT_EQ(s.sentThumbTiers.at(a.assetID), 5);
    EXPECT_FALSE(s.sentThumbMtime.count(a.assetID));  // no 512 thumbnail
    // A record with only some of its tiers also has to clear the absent ones.
    EXPECT_TRUE(staging->asset(a.assetID)->clearsMissingThumbs);
    EXPECT_TRUE(staging->asset(a.assetID)->thumb256);
    EXPECT_FALSE(staging->asset(a.assetID)->thumb);

    EXPECT_TRUE(staging->asset(b.assetID)->hasProxy);
    EXPECT_FALSE(staging->asset(b.assetID)->thumb);
    EXPECT_EQ(staging->proxy(b.assetID)->longEdge, 4096);
    EXPECT_TRUE(staging->proxy(b.assetID)->isHDR);
    EXPECT_TRUE(s.announcedProxy.count(b.assetID));
    // The date noted for the proxy is that of the source photo, not of the proxy file.
    EXPECT_EQ(s.sentProxyMtime.at(b.assetID), b.fileModifiedAt);

    EXPECT_EQ(logged("☁️ Sync: a.jpg — no bytes prepared"), 1u);
    EXPECT_EQ(logged("☁️ Sync: b.jpg — no bytes prepared"), 0u);
    EXPECT_EQ(logged("☁️ Sync: c.jpg — no bytes prepared, sending the metadata alone (no bytes were asked for)"), 1u);
}

TEST_F(LibrarySyncPumpTest, UnreadablePhotoSendsNeitherRecordNorItsProxy) {
    startAndSettle();
    paused = true;
    const auto folder = addFolder(base / "Trip");
    const auto gone = addRow(folder, "gone.jpg", Pending::record | Pending::thumb);
    // The proxy lies in the photo's own staging folder because the test also checks that this
    // folder is removed.
    writeFile(pipeline->stagingFolder(gone.assetID) / "proxy.heic", "x");
    // This result carries both a finished proxy and an error. The error wins, so the proxy is not
    // sent for a photo that has no record.
    StagedAsset staged{gone.assetID, std::nullopt, {}, pipeline->stagingFolder(gone.assetID) / "proxy.heic", 4096,
                       false, std::string("source gone")};
    onWork([&] { core->handleStaged(staged); });
    EXPECT_EQ(logged("☁️ Sync: gone.jpg cannot be prepared (the file cannot be read) — it stays pending, tried again at the "
                     "next visit of the folder or the next start: source gone"),
              1u);
    EXPECT_FALSE(staging->asset(gone.assetID));
    EXPECT_FALSE(staging->proxy(gone.assetID));
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(core->snapshot().sentProxyMtime.count(gone.assetID));
    EXPECT_FALSE(fs::exists(pipeline->stagingFolder(gone.assetID)));
    // The debts stay in the row, which is what lets a later visit or start try again.
    EXPECT_EQ(row(gone.assetID)->pendingMask, Pending::record | Pending::thumb);
}

TEST_F(LibrarySyncPumpTest, StuckRowsAreReportedOncePerChange) {
    const auto folder = addFolder(base / "Trip");
    for (int i = 0; i < 7; ++i) addRow(folder, "Sub/s" + std::to_string(i) + ".jpg", Pending::thumb);
    onWork([&] {
        // The second call finds the same rows, so it must not repeat the line.
        core->reportStuckPending();
        core->reportStuckPending();
    });
    // All seven rows are counted but only the first five named, without their subfolder, and the
    // ellipsis stands for the other two.
    EXPECT_EQ(logged("☁️ Sync: work queue empty but 7 photos stay pending in the store — trying again in 60 s "
                     "(recoverPending): s0.jpg, s1.jpg, s2.jpg, s3.jpg, s4.jpg …"),
              1u);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(core->snapshot().durablePending, 7);
}

// A run that cannot finish names the photos it still has to send and why each waits.
TEST_F(LibrarySyncPumpTest, PhotosStillToSendAreNamedWithWhyEachWaits) {
    paused = true;
    const auto folder = addFolder(base / "Trip");
    addRow(folder, "owing.jpg", Pending::record | Pending::thumb);
    const auto refused = addRow(folder, "refused.jpg", Pending::record);
    const auto queued = addRow(folder, "Sub/queued.jpg", Pending::thumb);
    addRow(folder, "sent.jpg", 0);
    // The message given here must come back as the reason the photo was not sent.
    core->assetSaveFailed(refused.assetID, cloud::CloudError(cloud::ErrorCode::quotaExceeded, "the account is full"));
    onWork([&] { core->enqueue(queued.assetID); });
    // The failure and the queued photo have to be taken in before the reasons are read.
    drainCore();

    const auto all = core->photosToSend(10);
    // sent.jpg owes nothing, so three of the four rows count.
    EXPECT_EQ(all.count, 3);
    std::map<std::string, std::string> why;
    // Collecting by name keeps the check independent of the order in which the photos are listed.
    for (const auto& photo : all.named) why[photo.name] = photo.why;
    EXPECT_EQ(why, (std::map<std::string, std::string>{{"owing.jpg", "owes its record and previews, not queued"},
                                                       {"queued.jpg", "queued to be sent"},
                                                       {"refused.jpg", "not sent: the account is full"}}));

    // With a limit of 2 the total is still 3, so the text names two and adds "and 1 more".
    const std::string text = SyncTool::photosStillToSend(core->photosToSend(2));
    EXPECT_EQ(text.rfind("3 photos still to send: ", 0), 0u) << text;
    EXPECT_NE(text.find(") and 1 more"), std::string::npos) << text;
}

}  // namespace
}  // namespace vt::test
