// SPDX-License-Identifier: GPL-3.0-or-later
// Deciding and writing one received sidecar document.
#include "DownstreamTestLibrary.h"

#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Foundation/ISO8601.h"

namespace vt::test {
namespace {

// Three documents an hour apart, 08:00, 09:00 and 10:00, with ratings 1, 2 and 4. The dates tell
// which one should win, and since the tests compare whole files or ratings, they also see which
// one did. kLocal is the sidecar on disk in most tests and kNewer the usual received document.
const std::string kLocal = sidecarText("2024-05-01T09:00:00Z", 2, "+0.10");
const std::string kNewer = sidecarText("2024-05-01T10:00:00Z", 4, "+1.00");
const std::string kOlder = sidecarText("2024-05-01T08:00:00Z", 1, "-1.00");

using DocumentTest = DownstreamLibrary;

// The row's digest is that of kNewer while the file holds kLocal. The received text must be
// matched against the digest before any dates are compared: kNewer is dated an hour after kLocal,
// so by date alone it would overwrite the edit made here.
TEST_F(DocumentTest, AnEchoOfTheLastSyncedDocumentIsIdenticalEvenAfterALocalEdit) {
    const AssetRow row = addPhoto("IMG_0042.CR2", "raw bytes", digestOf(kNewer));
    writeFile(photos / "IMG_0042.xmp", kLocal);  // edited here since
    Outcome outcome;
    const auto lines = bufferedLogLines([&] { outcome = applier->applyIncoming(incomingFor(row, kNewer)); });
    EXPECT_TRUE(outcome.get<Outcome::Identical>());
    EXPECT_TRUE(contains(lines, "↩️ sync echo skipped: IMG_0042.CR2"));
    EXPECT_EQ(readFile(photos / "IMG_0042.xmp"), kLocal);
    // An echo leaves the stored row as it was, digest and pending bits included, so the local edit
    // still shows as a change since the last sync.
    EXPECT_EQ(rowOf(row.assetID), row);
}

// The RAW's sidecar is IMG_0007.xmp and the JPEG has none of its own. A document received for the
// JPEG that equals the RAW's sidecar is counted as the twin's, so no second sidecar with the RAW's
// settings appears next to the JPEG.
TEST_F(DocumentTest, AJpegWithoutSidecarIsIdenticalWhenTheDocumentIsItsRawTwins) {
    addPhoto("IMG_0007.CR2", "raw bytes");
    writeFile(photos / "IMG_0007.xmp", kNewer);
    const AssetRow jpeg = addPhoto("IMG_0007.JPG", "jpeg bytes");
    Outcome outcome;
    const auto lines = bufferedLogLines([&] { outcome = applier->applyIncoming(incomingFor(jpeg, kNewer)); });
    EXPECT_TRUE(outcome.get<Outcome::Identical>());
    EXPECT_TRUE(contains(lines, "↩️ sync echo skipped: IMG_0007.JPG — that document belongs to the twin RAW IMG_0007.CR2, not to it"));
    EXPECT_FALSE(fs::exists(photos / "IMG_0007.JPG.xmp"));
}

// A tombstone holds the time a sidecar was deleted here. A received document gets past it when
// dated strictly later: with the reset at 2024-05-22T12:00:00Z, 12:00:01 is written, while
// 12:00:00 and 11:59:59 are kept out. An undated document cannot prove it is later and is kept out
// too.
TEST_F(DocumentTest, AResetHereKeepsOlderDocumentsOutWhileItsTombstoneLasts) {
    struct Case {
        const char* name;
        double resetDaysAgo;
        std::string modifyDate;  // of the received document; relative to the reset below
        bool written;
    };
    // The clock is set by hand because both the tombstone's date and its age come from the current
    // time.
    ManualClockScope clock;
    // Ten days before this is 2024-05-22T12:00:00Z, 29 days is 2024-05-03 and 30 days is
    // 2024-05-02, both at 12:00. The documents in the last two cases are dated 11:00 on those
    // days, an hour before the reset, so the tombstone's age alone decides them.
    const Date base = *platform::parseISO8601("2024-06-01T12:00:00Z");
    const std::vector<Case> cases = {
        {"dated after the reset", 10, "2024-05-22T12:00:01Z", true},
        {"dated before the reset", 10, "2024-05-22T11:59:59Z", false},
        {"dated at the reset", 10, "2024-05-22T12:00:00Z", false},
        {"undated", 10, "", false},
        {"29 days after an old reset", 29, "2024-05-03T11:00:00Z", false},
        // Expired: the photo was never synced, so nothing else keeps the document out.
        {"30 days after an old reset", 30, "2024-05-02T11:00:00Z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetRow row = addPhoto(std::string("IMG_") + c.name + ".CR2", c.name);
        // recordResetTombstone takes no date, so the clock goes back to the moment of the reset
        // for the recording and returns to base before the document arrives.
        clock.clock().setNow(base - std::chrono::seconds(static_cast<long>(c.resetDaysAgo * 86400)));
        XMPSyncApplier::recordResetTombstone(photos / row.relativePath);
        clock.clock().setNow(base);
        const std::string document = sidecarText(c.modifyDate, 5);
        XMPSyncApplier::Incoming in = incomingFor(row, document);
        Outcome outcome;
        const auto lines = bufferedLogLines([&] { outcome = applier->applyIncoming(in); });
        const fs::path sidecar = XMPWriter::sidecarURLForWriting(photos / row.relativePath);
        if (c.written) {
            EXPECT_TRUE(outcome.get<Outcome::Wrote>());
            EXPECT_EQ(readFile(sidecar), document);
            // With a sidecar in place again the deletion no longer holds, so the tombstone must go
            // once the write has succeeded.
            EXPECT_FALSE(XMPSyncApplier::resetTombstoneDate(photos / row.relativePath)) << "cleared after the write";
        } else {
            // ASSERT rather than EXPECT, since the next line follows the pointer and it is null
            // for another outcome.
            ASSERT_TRUE(outcome.get<Outcome::KeptLocal>());
            // A document refused because of a tombstone is not set aside as a conflict copy
            // either, so the folder stays without any trace of it.
            EXPECT_FALSE(outcome.get<Outcome::KeptLocal>()->conflictCopy);
            EXPECT_FALSE(fs::exists(sidecar));
            // The log names the date of the reset, not that of the received document.
            const Date reset = base - std::chrono::seconds(static_cast<long>(c.resetDaysAgo * 86400));
            EXPECT_TRUE(contains(lines, "🧹 Sync ↓: " + row.relativePath + " — the sidecar was deleted here (" +
                                            platform::formatISO8601(reset) +
                                            "), the document from the cloud does not bring it back"));
        }
    }
}

// With no sidecar and no tombstone, the row tells a photo that never had a synced document from
// one whose sidecar went missing. An empty digest with no sidecar owed lets the document in. A
// digest from an earlier sync, or a pending xmp bit, means something happened here that the
// document must not undo.
TEST_F(DocumentTest, WithoutSidecarOrTombstoneTheRowDecidesWhetherTheDocumentComesIn) {
    struct Case {
        const char* name;
        std::string xmpDigest;
        std::int64_t pendingMask;
        bool written;
    };
    const std::vector<Case> cases = {
        {"never synced, nothing owed", "", VTSyncStoreLite::Pending::record, true},
        {"never synced, a sidecar owed", "", VTSyncStoreLite::Pending::xmp, false},
        {"synced once, sidecar gone", digestOf(kLocal), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetRow row = addPhoto(std::string(c.name) + ".CR2", c.name, c.xmpDigest, c.pendingMask);
        const Outcome outcome = applier->applyIncoming(incomingFor(row, kNewer));
        // Both pointers are checked, so an outcome of Skipped or Failed cannot pass for either
        // answer.
        EXPECT_EQ(outcome.get<Outcome::Wrote>() != nullptr, c.written);
        EXPECT_EQ(outcome.get<Outcome::KeptLocal>() != nullptr, !c.written);
        EXPECT_EQ(fs::exists(photos / (std::string(c.name) + ".xmp")), c.written);
    }
}

// The row's digest matches neither the file nor the received document, so the sidecar counts as
// changed here. The received one is an hour newer and wins, but the local text must survive as a
// conflict copy before it is replaced.
TEST_F(DocumentTest, ANewerDocumentOverALocallyChangedSidecarSetsTheLocalOneAside) {
    const std::string lastSynced = sidecarText("2024-04-01T00:00:00Z", 1);
    // The row is not const because it is edited below into the row expected afterwards. It starts
    // with xmp and proxy owed, to show that the write adds to the pending bits instead of
    // replacing them.
    AssetRow row = addPhoto("IMG_0042.CR2", "raw bytes", digestOf(lastSynced),
                            VTSyncStoreLite::Pending::xmp | VTSyncStoreLite::Pending::proxy);
    writeFile(photos / "IMG_0042.xmp", kLocal);

    const Outcome outcome = applier->applyIncoming(incomingFor(row, kNewer));
    const auto* wrote = outcome.get<Outcome::Wrote>();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(wrote->imageURL, photos / "IMG_0042.CR2");
    EXPECT_EQ(wrote->rating, 4);
    EXPECT_EQ(wrote->assetID, row.assetID);
    ASSERT_TRUE(wrote->conflictCopy);
    // The rest of the name is a time stamp from the running clock, so just the prefix is compared.
    EXPECT_TRUE(wrote->conflictCopy->filename().string().starts_with("IMG_0042.xmp.conflict-"));
    EXPECT_EQ(readFile(*wrote->conflictCopy), kLocal);
    EXPECT_EQ(readFile(photos / "IMG_0042.xmp"), kNewer);

    // The row holds what was written, with the record and thumbnails owed again.
    row.xmpDigest = digestOf(kNewer);
    // The stored date is the one inside the document, not the time the file was written.
    row.xmpModifiedAt = platform::parseISO8601("2024-05-01T10:00:00Z");
    row.recordChangeTag = "tag-2";
    // The first two bits were owed before and stay owed; record and thumb are added by the write.
    row.pendingMask = VTSyncStoreLite::Pending::xmp | VTSyncStoreLite::Pending::proxy |
                      VTSyncStoreLite::Pending::record | VTSyncStoreLite::Pending::thumb;
    // Going back to zero goes with the thumb bit: thumbnails sent before the new document count as
    // not uploaded.
    row.thumbTiersUploaded = 0;
    EXPECT_EQ(rowOf(row.assetID), row);
}

// When the local sidecar wins, it is not touched, and what happens to the loser depends on whether
// this side changed since the last sync. An undated document counts as older than a dated sidecar.
TEST_F(DocumentTest, TheLocalSidecarStaysForAnOlderOrEquallyDatedDocument) {
    struct Case {
        const char* name;
        bool changedHere;
        std::string received;
        bool copy;
    };
    const std::vector<Case> cases = {
        {"older, unchanged here", false, kOlder, false},
        {"undated, unchanged here", false, sidecarText("", 5), false},
        {"older, changed here", true, kOlder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".CR2";
        const fs::path sidecar = photos / (std::string(c.name) + ".xmp");
        // For a sidecar changed here the digest must match neither the file nor the received
        // document. The added space sees to that: with the digest of plain kOlder, the received
        // kOlder would be taken for an echo and end as Identical.
        const AssetRow row = addPhoto(name, c.name, c.changedHere ? digestOf(kOlder + " ") : digestOf(kLocal));
        writeFile(sidecar, kLocal);
        const Outcome outcome = applier->applyIncoming(incomingFor(row, c.received));
        const auto* kept = outcome.get<Outcome::KeptLocal>();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->fileName, name);
        // A copy is made when both sides changed. Where the local file is still what was last
        // synced, an older document is merely out of date and nothing is lost by dropping it.
        EXPECT_EQ(kept->conflictCopy.has_value(), c.copy);
        if (kept->conflictCopy) {
            EXPECT_EQ(readFile(*kept->conflictCopy), c.received);
        }
        EXPECT_EQ(readFile(sidecar), kLocal);
        // The row is not updated for a refused document, so the digest goes on describing the last
        // one synced.
        EXPECT_EQ(rowOf(row.assetID), row);
    }
}

// A rating set by a tool that leaves xmp:ModifyDate alone ties on the date: the document that
// reached the server is the newer change unless this side changed too.
TEST_F(DocumentTest, AnEquallyDatedDocumentComesInWhereNothingChangedHereSinceTheLastSync) {
    struct Case {
        const char* name;
        std::string local, received;
        bool changedHere, written;
        std::int64_t pending = 0;
        // Set when the record was last written by this computer itself.
        bool ours = false;
    };
    // Same date and same develop setting as kLocal, but rating 1 instead of 2, so the date cannot
    // break the tie.
    const std::string sameDate = sidecarText("2024-05-01T09:00:00Z", 1, "+0.10");
    const std::vector<Case> cases = {
        {"same date, unchanged here", kLocal, sameDate, false, true},
        {"both undated, unchanged here", sidecarText("", 2), sidecarText("", 1), false, true},
        {"same date, changed here", kLocal, sameDate, true, false},
        // A scan has taken the local edit in, but it has not gone up yet.
        {"same date, local edit owed", kLocal, sameDate, false, false, VTSyncStoreLite::Pending::xmp},
        // An older value of our own, sent before the sidecar changed here.
        {"same date, our own record back", kLocal, sameDate, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".CR2";
        const fs::path sidecar = photos / (std::string(c.name) + ".xmp");
        // The digest of kOlder matches neither side, which marks the sidecar as changed here. The
        // digest of c.local says that nothing changed since the last sync.
        const AssetRow row = addPhoto(name, c.name, digestOf(c.changedHere ? kOlder : c.local), c.pending);
        writeFile(sidecar, c.local);
        XMPSyncApplier::Incoming incoming = incomingFor(row, c.received);
        // A record carrying this store's own device ID is one this computer sent. On a tie it must
        // not come back over what the sidecar holds now.
        if (c.ours) incoming.writerDevice = store->deviceUUID()->string();
        const Outcome outcome = applier->applyIncoming(incoming);
        if (c.written) {
            const auto* wrote = outcome.get<Outcome::Wrote>();
            ASSERT_TRUE(wrote);
            // Both received documents that get written carry rating 1, while the local ones have
            // 2.
            EXPECT_EQ(wrote->rating, 1);
            EXPECT_FALSE(wrote->conflictCopy);
            EXPECT_EQ(readFile(sidecar), c.received);
            EXPECT_EQ(rowOf(row.assetID)->xmpDigest, digestOf(c.received));
        } else {
            const auto* kept = outcome.get<Outcome::KeptLocal>();
            ASSERT_TRUE(kept);
            // The received document is set aside where the digest shows a change here. An owed
            // edit or our own returning record keeps the local file without a copy.
            EXPECT_EQ(kept->conflictCopy.has_value(), c.changedHere);
            EXPECT_EQ(readFile(sidecar), c.local);
        }
    }
}

// Two computers rate their copies of one photo with a tool that leaves xmp:ModifyDate alone,
// and each sends its rating before it sees the other's. Each decides for the rating saved on
// the server last, so both keep it instead of taking the other's in turn.
TEST_F(DocumentTest, TwoEquallyDatedEditsSentAtOnceSettleOnTheOneSavedLast) {
    // The two texts differ in the rating and share the date, so the server's save times are left
    // to decide.
    const std::string four = sidecarText("2024-05-01T09:00:00Z", 4), one = sidecarText("2024-05-01T09:00:00Z", 1);
    const Date savedFirst = *platform::parseISO8601("2026-03-01T10:00:00Z");
    const Date savedLast = savedFirst + std::chrono::seconds(5);
    struct Computer {
        const char* name;
        std::string own, others;
        Date ownSavedAt, othersSavedAt;
    };
    // A saved its 4 first; B saved its 1 last. Each receives the other's.
    const std::vector<Computer> computers = {{"A", four, one, savedFirst, savedLast}, {"B", one, four, savedLast, savedFirst}};
    // Kept for the deliveries after the loop: index 0 is A's photo and index 1 is B's.
    std::vector<AssetRow> rows;  // A's, then B's
    for (const Computer& c : computers) {
        SCOPED_TRACE(c.name);
        const AssetRow row = addPhoto(std::string(c.name) + ".CR2", c.name, digestOf(c.own));
        writeFile(photos / (std::string(c.name) + ".xmp"), c.own);
        // Stores when the server saved this computer's own document. Both digests match their
        // files, so without this time each side would look unchanged, take the other's rating, and
        // the two would swap.
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.setDocumentReachedServer(row.assetID, c.ownSavedAt); }));
        XMPSyncApplier::Incoming incoming = incomingFor(row, c.others);
        // A holds 10:00:00 and receives 10:00:05, so it takes the 1. B holds 10:00:05 and receives
        // 10:00:00, so it keeps its 1.
        incoming.serverModifiedAt = c.othersSavedAt;
        (void)applier->applyIncoming(incoming);
        EXPECT_EQ(readFile(photos / (std::string(c.name) + ".xmp")), one) << "the rating saved last";
        rows.push_back(row);
    }
    // A took B's 1 and sends it again, later still: B already has it.
    XMPSyncApplier::Incoming fromA = incomingFor(rows[1], one);
    // This is 10:00:10, later than anything B has, yet the content equals B's sidecar, so nothing
    // is written.
    fromA.serverModifiedAt = savedLast + std::chrono::seconds(5);
    EXPECT_TRUE(applier->applyIncoming(fromA).get<Outcome::Identical>());
    // A third computer's equally dated 3, saved between the two, reaches A late: the 1 that A
    // took was saved after it, so A keeps the 1.
    XMPSyncApplier::Incoming late = incomingFor(rows[0], sidecarText("2024-05-01T09:00:00Z", 3));
    late.writerDevice = "9F3C2A71-0000-4000-8000-000000000003";
    // 10:00:02 lies after A's own save at 10:00:00 but before the 10:00:05 of the document A took.
    // A keeps the 1 only if taking that document also moved the stored save time forward.
    late.serverModifiedAt = savedFirst + std::chrono::seconds(2);
    (void)applier->applyIncoming(late);
    EXPECT_EQ(readFile(photos / "A.xmp"), one) << "saved before the 1 that A took";
}

TEST_F(DocumentTest, AnAcrOnlyPhotoGetsItsDocumentWhereNewSidecarsAreWritten) {
    const AssetRow row = addPhoto("DSC_0001.NEF", "nef bytes");
    writeFile(photos / "DSC_0001.acr", "acr settings");
    const Outcome outcome = applier->applyIncoming(incomingFor(row, kNewer));
    ASSERT_TRUE(outcome.get<Outcome::Wrote>());
    const fs::path target = XMPWriter::sidecarURLForWriting(photos / "DSC_0001.NEF");
    EXPECT_EQ(target, photos / "DSC_0001.xmp");
    EXPECT_EQ(readFile(target), kNewer);
    EXPECT_EQ(readFile(photos / "DSC_0001.acr"), "acr settings");
}

// The write is made to fail after the decision to accept the document, so whatever was changed for
// it has to be taken back. A retry then starts from the same row and the same tombstone.
TEST_F(DocumentTest, AFailedWriteRestoresTheRowExactlyAndKeepsTheTombstone) {
    ManualClockScope clock;
    // The reset on 2024-04-01 is older than kNewer's 2024-05-01T10:00:00Z. The tombstone therefore
    // lets the document through and the failure comes from the write itself.
    clock.clock().setNow(*platform::parseISO8601("2024-04-01T00:00:00Z"));
    const AssetRow row = addPhoto("IMG_0042.CR2", "raw bytes", "", VTSyncStoreLite::Pending::record);
    XMPSyncApplier::recordResetTombstone(photos / "IMG_0042.CR2");  // before the document's date
    // Putting the photo folder under a read-only root makes the sidecar write fail without
    // changing file permissions.
    XMPWriteGuard::setReadOnlyRoots({photos.string()});

    const Outcome outcome = applier->applyIncoming(incomingFor(row, kNewer));
    const auto* failed = outcome.get<Outcome::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->reason.starts_with("IMG_0042.CR2: sidecar not written — ")) << failed->reason;
    // The digest is still empty and the record is still all that is owed. A digest of kNewer left
    // here would make the next delivery look like an echo.
    EXPECT_EQ(rowOf(row.assetID), row);
    EXPECT_TRUE(XMPSyncApplier::resetTombstoneDate(photos / "IMG_0042.CR2"));
    EXPECT_FALSE(fs::exists(photos / "IMG_0042.xmp"));
}

// The local sidecar is unchanged and the received one is newer, so it would normally be written.
// An open editor holds that back, and the document is saved as a conflict copy instead.
TEST_F(DocumentTest, APhotoOpenInAnEditorGetsTheDocumentBesideItAndKeepsItsSidecar) {
    const AssetRow row = addPhoto("IMG_0042.CR2", "raw bytes", digestOf(kLocal));
    writeFile(photos / "IMG_0042.xmp", kLocal);
    noteRawEditorOpened(photos / "IMG_0042.CR2");

    Outcome outcome;
    const auto lines = bufferedLogLines([&] { outcome = applier->applyIncoming(incomingFor(row, kNewer)); });
    const auto* kept = outcome.get<Outcome::KeptLocal>();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->conflictCopy);
    EXPECT_EQ(readFile(*kept->conflictCopy), kNewer);
    EXPECT_EQ(readFile(photos / "IMG_0042.xmp"), kLocal);
    // Since the row still has the digest of kLocal, a later delivery of the same document is not
    // mistaken for an echo and can be written.
    EXPECT_EQ(rowOf(row.assetID), row);
    EXPECT_TRUE(contains(lines, "IMG_0042.CR2 is open in the RAW editor"));

    // Closed again, the next delivery is written.
    noteRawEditorClosed(photos / "IMG_0042.CR2");
    EXPECT_TRUE(applier->applyIncoming(incomingFor(row, kNewer)).get<Outcome::Wrote>());
}

TEST_F(DocumentTest, RecordsWithoutADocumentOrAPhotoHereAreSkippedWithTheirReasons) {
    const AssetRow row = addPhoto("IMG_0042.CR2", "raw bytes");
    const Outcome empty = applier->applyIncoming(incomingFor(row, ""));
    ASSERT_TRUE(empty.get<Outcome::Skipped>());
    EXPECT_EQ(empty.get<Outcome::Skipped>()->reason, "IMG_0042.CR2: the record carries no XMP document");

    XMPSyncApplier::Incoming elsewhere = incomingFor(row, kNewer);
    // The ID, the path and the fingerprint are all replaced, because any one of them could still
    // lead to the photo added above.
    elsewhere.assetID = UUID::random();
    elsewhere.relativePath = "Trip/IMG_9999.CR2";
    elsewhere.fingerprint = "123-abc";
    const Outcome missing = applier->applyIncoming(elsewhere);
    ASSERT_TRUE(missing.get<Outcome::Skipped>());
    EXPECT_EQ(missing.get<Outcome::Skipped>()->reason, "Trip/IMG_9999.CR2 is not on this computer");
}

// White space around the number is ignored and one sign is allowed. Anything else gives 0 instead
// of a partial number, so "4.5" is 0 and not 4.
TEST_F(DocumentTest, RatingsAreWholeNumbersWithAnOptionalSign) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"5", 5}, {" +3\n", 3}, {"-1", -1}, {"4.5", 0}, {"five", 0}, {"", 0}, {"+-2", 0}};
    for (const auto& [text, rating] : cases) {
        SCOPED_TRACE(text);
        const std::string xml = "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" + text + "\"/>";
        EXPECT_EQ(XMPSyncApplier::ratingOf(xml), rating);
    }
    // A missing attribute gives 0 as well, so the result alone does not tell an absent rating from
    // an unreadable one or a real 0.
    EXPECT_EQ(XMPSyncApplier::ratingOf("<rdf:Description/>"), 0);
}

}  // namespace
}  // namespace vt::test
