// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Sync/Scan/FileFacts.h"
#include "VTLibraryKit/VTXMPDocument.h"
#include "Utils/FileMonitor/FileMonitor.h"

#include <sqlite3.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Follows a notice about a changed file from the core's note window to the realigned database row.
// Each test starts with a row that agrees with its photo, changes the photo or its sidecar on
// disk, sends a notice and advances the test clock past the flush delay. The row, log lines,
// outbox and pump reports then show what the flush decided. The order matters: the row has to be
// stored before the file changes, or there is no difference to find. The last test sends its
// notices through the file monitor instead of calling the core's note method directly.
std::string sidecar(const std::string& modifyDate, const std::string& rating) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=\"" +
           modifyDate + "\" xmp:Rating=\"" + rating + "\"/></rdf:RDF></x:xmpmeta>\n";
}

// Uploads stay paused, so a flush's pump only reports the queue and the outbox shows what
// the realignment queued.
class LibrarySyncNotesTest : public LibrarySyncCoreTest {
protected:
    void SetUp() override {
        LibrarySyncCoreTest::SetUp();
        paused = true;
        // photo() and fileOf() both build their paths from base / "Trip", so this folder has to
        // stay the same one.
        folder = addFolder(base / "Trip");
    }

    // A photo on disk whose row matches it: size, date, fingerprint, no sidecar, all tiers up.
    AssetRow photo(const std::string& name) {
        const fs::path file = jpeg(base / "Trip", name);
        const auto facts = fileSizeAndModificationDate(file);
        // The facts come from the file just written, so row and file start out equal and a later
        // difference is the test's own doing.
        AssetRow r = addRow(folder, name, 0, VTSyncStoreLite::ThumbTier::all);
        r.byteSize = facts->byteSize;
        r.fileModifiedAt = facts->modifiedAt;
        r.fingerprint = *fingerprintOfFile(file, facts->byteSize);
        EXPECT_TRUE(store->upsertAsset(r));
        return *row(r.assetID);  // as the store gives it back
    }
    fs::path fileOf(const AssetRow& r) { return base / "Trip" / r.relativePath; }
    // Advancing by the whole delay runs out the window this note opened, so callers can check the
    // result straight after.
    void noteAndFlush(const fs::path& url) {
        core->noteChange(url);
        clock.advance(LibrarySyncCore::noteFlushDelay);
    }

    FolderRow folder;
};

TEST_F(LibrarySyncNotesTest, ABurstOfNotesGivesOneFlushTwoSecondsAfterTheFirst) {
    const AssetRow r = photo("IMG.jpg");
    // Only the date moves; the content stays the same. That is enough for the row to be written
    // and its record queued.
    setModificationDate(fileOf(r), r.fileModifiedAt + 5s);
    core->noteChange(fileOf(r));
    clock.advance(1.0);
    core->noteChange(fileOf(r));
    core->noteChange(fileOf(r));
    // 1.9 s have passed since the first note, so nothing may have happened yet.
    clock.advance(0.9);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(core->snapshot().outbox.empty());

    // Now it is 2.0 s after the first note but only 1.0 s after the last two. A window restarted
    // by each note would still be silent here.
    clock.advance(0.1);
    EXPECT_EQ(lines(), std::vector<std::string>{"☁️ Sync: 1 photos brought in line after changes on the disk"});
    EXPECT_EQ(core->snapshot().outbox, std::vector<UUID>{r.assetID});
    EXPECT_EQ(reports().size(), 1u);  // one pump

    // A note after the flush opens a window of its own.
    noteAndFlush(fileOf(r));
    // The first flush already brought the row in line with this date, so the second one finds
    // nothing to write.
    EXPECT_EQ(logged("☁️ Sync: 1 notices from the disk, nothing new to send"), 1u);
}

TEST_F(LibrarySyncNotesTest, ARowIsRealignedWithItsFileAndSidecar) {
    struct Case {
        std::string name;
        std::function<void(const AssetRow&)> change;
        std::int64_t pending;   // bits the row ends with
        std::int64_t tiers;     // thumbTiersUploaded afterwards
        bool written;
    };
    // Between them the first two cases enclose the date tolerance: 0.5 ms is ignored, 2 ms is a
    // change. With the same content a new date owes only the record and keeps all four tiers (15);
    // new content or an edited sidecar also owes thumbnails and resets the tiers to 0.
    const std::vector<Case> cases{
        {"same size, dates 0.0005 s apart", [&](const AssetRow& r) { setModificationDate(fileOf(r), r.fileModifiedAt + 500us); },
         0, 15, false},
        {"same size and content, dates 0.002 s apart",
         [&](const AssetRow& r) { setModificationDate(fileOf(r), r.fileModifiedAt + 2ms); }, Pending::record, 15, true},
        {"new content of the same size",
         [&](const AssetRow& r) {
             std::string bytes = readFile(fileOf(r));
             // XOR with a non-zero value is certain to change the byte while the file keeps its
             // size, so the size alone cannot give this change away.
             bytes[100] = static_cast<char>(bytes[100] ^ 0x5a);
             writeFile(fileOf(r), bytes);
         },
         Pending::record | Pending::thumb, 0, true},
        {"edited sidecar", [&](const AssetRow& r) { writeFile(fileOf(r).string() + ".xmp", sidecar("2024-03-05T10:20:30Z", "4")); },
         Pending::record | Pending::thumb | Pending::xmp, 0, true},
    };
    // The counter names the files c0.jpg to c3.jpg, so the sidecar case is c3.jpg, the name looked
    // up after the loop.
    int n = 0;
    for (const Case& c : cases) {
        const AssetRow before = photo("c" + std::to_string(n++) + ".jpg");
        c.change(before);
        noteAndFlush(fileOf(before));
        const AssetRow after = *row(before.assetID);
        EXPECT_EQ(after.pendingMask, c.pending) << c.name;
        EXPECT_EQ(after.thumbTiersUploaded, c.tiers) << c.name;
        EXPECT_EQ(core->snapshot().outbox, c.written ? std::vector<UUID>{before.assetID} : std::vector<UUID>{}) << c.name;
        // The whole row is compared here, since an ignored change must not slip into a field the
        // checks above leave out.
        if (!c.written) {
            EXPECT_EQ(after, before) << c.name;
        }
        // Paused uploads leave the photo in the outbox, and the next case expects to find only its
        // own.
        onWork([&] { core->clearQueues(); });
    }
    EXPECT_EQ(logged("☁️ Sync: 1 notices from the disk, nothing new to send"), 1u);
    EXPECT_EQ(logged("☁️ Sync: 1 photos brought in line after changes on the disk"), 3u);

    const AssetRow edited = *store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.assetAtPath(folder.macPath, "c3.jpg"); }).value();
    EXPECT_FALSE(edited.xmpDigest.empty());
    EXPECT_EQ(edited.xmpModifiedAt, VTXMPDocument::parseDate("2024-03-05T10:20:30Z"));
    // The comparison above would also hold if both dates were empty, so the date must be shown to
    // exist.
    EXPECT_TRUE(edited.xmpModifiedAt.has_value());
}

TEST_F(LibrarySyncNotesTest, ASidecarNoteRealignsThePhotoNamedInIt) {
    const AssetRow r = photo("IMG.jpg");
    // The sidecar name is the full photo name plus the extension, IMG.jpg.xmp, and the notice
    // carries this path instead of the photo's.
    const fs::path xmp = fileOf(r).string() + ".xmp";
    writeFile(xmp, sidecar("2024-01-01T00:00:00Z", "2"));
    noteAndFlush(xmp);
    EXPECT_EQ(row(r.assetID)->pendingMask, Pending::record | Pending::thumb | Pending::xmp);
    EXPECT_EQ(core->snapshot().outbox, std::vector<UUID>{r.assetID});

    // The sidecar goes away again: the row forgets its digest and date.
    fs::remove(xmp);
    noteAndFlush(xmp);
    EXPECT_EQ(row(r.assetID)->xmpDigest, "");
    EXPECT_FALSE(row(r.assetID)->xmpModifiedAt);
}

TEST_F(LibrarySyncNotesTest, ARefusedWriteIsLoggedAndCountsAsUnchanged) {
    const AssetRow r = photo("IMG.jpg");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "sync" / "library.sqlite").c_str(), &raw), SQLITE_OK);
    // A trigger is stored in the database file, so it outlasts this connection and also stops
    // updates made through the store's own. It has to come after photo(), which still needs to
    // write the row.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TRIGGER refuse BEFORE UPDATE ON assets BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(raw);
    setModificationDate(fileOf(r), r.fileModifiedAt + 5s);
    noteAndFlush(fileOf(r));
    EXPECT_EQ(logged("☁️ Sync: row not updated (IMG.jpg) — "), 1u);
    EXPECT_EQ(logged("☁️ Sync: 1 notices from the disk, nothing new to send"), 1u);
    EXPECT_EQ(*row(r.assetID), r);
    // A row that could not be written must not be queued, or a record would go out that the store
    // knows nothing about.
    EXPECT_TRUE(core->snapshot().outbox.empty());
    EXPECT_TRUE(reports().empty());  // no pump
}

TEST_F(LibrarySyncNotesTest, NotesAreDroppedWhenSyncIsOffAtTheFlush) {
    const AssetRow r = photo("IMG.jpg");
    setModificationDate(fileOf(r), r.fileModifiedAt + 5s);
    core->noteChange(fileOf(r));
    // Sync was on when the note arrived, so it is the flush that has to check the switch. It then
    // drops the note without even the "nothing new" line.
    enabled = false;
    clock.advance(LibrarySyncCore::noteFlushDelay);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(*row(r.assetID), r);
    EXPECT_TRUE(core->snapshot().outbox.empty());
}

TEST_F(LibrarySyncNotesTest, TheMonitorHandlerRoutesSharedCopiesAwayAndDropsChangesWhileOff) {
    std::vector<fs::path> pushedBack;
    LibrarySyncContext context = core->context();
    context.isInsideSharedMirror = [&](const fs::path& url) { return url.parent_path().filename() == "Shared"; };
    context.noteSidecarChanged = [&](const fs::path& url) { pushedBack.push_back(url); };
    // The core is replaced before the subscription is made, because the handler keeps a weak
    // pointer to whichever core exists at that moment.
    core = LibrarySyncCore::create(std::move(context));
    const auto monitor = FileMonitor::create();
    monitor->subscribe("LibrarySync", [weak = std::weak_ptr<LibrarySyncCore>(core)](const fs::path& url) {
        if (auto c = weak.lock()) c->handleMonitoredFile(url);
    });

    const AssetRow r = photo("IMG.jpg");
    setModificationDate(fileOf(r), r.fileModifiedAt + 5s);
    monitor->notifySubscribers(base / "Shared" / "a.jpg.xmp");
    enabled = false;
    // Unlike the test above, sync is already off when this notice arrives.
    monitor->notifySubscribers(fileOf(r));
    clock.advance(LibrarySyncCore::noteFlushDelay);
    EXPECT_EQ(pushedBack, std::vector<fs::path>{base / "Shared" / "a.jpg.xmp"});
    EXPECT_TRUE(lines().empty());

    enabled = true;
    // The row still differs from its file, but it takes a new notice to bring it in line: the one
    // sent while sync was off was not kept for later.
    monitor->notifySubscribers(fileOf(r));
    clock.advance(LibrarySyncCore::noteFlushDelay);
    EXPECT_EQ(logged("☁️ Sync: 1 photos brought in line after changes on the disk"), 1u);
}

}  // namespace
}  // namespace vt::test
