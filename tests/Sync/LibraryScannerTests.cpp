// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/LibraryScanner.h"

#include "Cache/Keys/ImageFolderName.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Platform/Volumes/MountTable.h"
#include "Sync/Scan/FileFacts.h"
#include "Sync/Scan/FolderIdentity.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTXMPDocument.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using AssetRow = VTSyncStoreLite::AssetRow;
using FolderRow = VTSyncStoreLite::FolderRow;
using Pending = VTSyncStoreLite::Pending;

// Checks what a library scan reports by writing small text files under image names, scanning them
// against a real store and reading the returned delta. A scan leaves its result unwritten, so
// tests that need known files call record(), which scans, applies the delta and marks the rows as
// uploaded; the next scan then shows only what has changed since. Replaceable services count
// fingerprint reads and stand in for the thumbnail cache, and an injected mount table decides
// which volumes are present. The device ID is fixed because folder IDs are derived from it and the
// path.
const UUID device = *UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0");

// The smallest packet with a modification date and, if given, an asset ID. The text depends on the
// arguments alone, so a second call with the same ones gives a test the digest to expect.
std::string sidecarText(const std::optional<UUID>& assetID, const std::string& modifyDate = "2024-05-01T10:00:00Z") {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:vt=\"http://ns.vantrel.app/xmp/1.0/\" xmp:ModifyDate=\"" + modifyDate + "\"";
    if (assetID) text += " vt:AssetID=\"" + assetID->string() + "\"";
    return text + "/></rdf:RDF></x:xmpmeta>\n";
}

void setModificationTime(const fs::path& file, Date date) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    // Whole seconds and the rest: 1.5 s is 1500000000 ns and becomes 1 and 500000000. The first
    // entry is the access time, the second the modification time. Dates before the epoch would
    // give a negative rest, which the call does not accept.
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

bool logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Permission bits apply to root too while this lives: the thread's effective set loses the
// two capabilities that override them (threads carry their own capability sets).
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() {
        ::syscall(SYS_capget, &header_, saved_);
        // Only the effective set is lowered. The permitted set keeps both capabilities, and that
        // is what allows the destructor to raise them again.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Version 3 of the interface splits the sets over two 32-bit words; both capabilities have
        // low numbers and lie in the first.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    // Has to run on the thread that made the object, since the saved sets belong to that thread.
    ~WithoutFileAccessOverride() { ::syscall(SYS_capset, &header_, saved_); }

private:
    // A pid of 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// Reads this mountinfo text instead of the system's while it lives.
class InjectedMounts {
public:
    InjectedMounts(const fs::path& file, const std::string& text) {
        // The file is written first, so the shared table never points at a path without text.
        test::writeFile(file, text);
        platform::MountTable::shared().setMountInfoPathForTesting(file);
    }
    // Goes back to the system's table and not to an earlier injected one, so two of these must
    // follow each other and not overlap.
    ~InjectedMounts() { platform::MountTable::shared().setMountInfoPathForTesting("/proc/self/mountinfo"); }
};

// Each test gets an empty Trip folder, a store with a known device ID and a scanner whose services
// the test can steer through the members below.
class LibraryScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scanner resolves symbolic links, so the expected paths must be free of them as well,
        // even if the temporary folder is reached through one.
        base = fs::canonical(dir.path());
        trip = base / "Trip";
        fs::create_directories(trip);
        store = std::make_shared<SyncStore>(base / "sync");
        const std::string text = device.string();
        // Stored before the first scan, so that tests can work out the expected folder ID from the
        // same device.
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
            return lite.setMetaValue(Bytes(text.begin(), text.end()), VTSyncStoreLite::deviceUUIDKey);
        }));
        LibraryScanner::Services services;
        // A plain pointer: the store is declared before the scanner and so outlives it.
        services.store = store.get();
        // The same answer for each image. The initial 0 means an empty cache, so no scan reports
        // new tiers unless a test sets this.
        services.cachedTierMask = [this](const fs::path&) { return cachedTiers; };
        services.fingerprintOfFile = [this](const fs::path& url, std::int64_t size) {
            ++fingerprintReads;
            // Runs in the middle of a scan, just before the file is read, which lets a test cancel
            // at an exact image.
            if (onFingerprint) onFingerprint();
            return fingerprintOfFile(url, size);
        };
        scanner = std::make_shared<LibraryScanner>(services);
    }

    // The images of a folder (and its subfolders) as the browser's listing gives them.
    static std::vector<fs::path> images(const fs::path& folder, bool recursive = false) {
        std::vector<fs::path> out;
        auto add = [&](const fs::directory_entry& e) {
            if (e.is_regular_file() && e.path().extension() == ".jpg") out.push_back(e.path());
        };
        if (recursive) for (const auto& e : fs::recursive_directory_iterator(folder)) add(e);
        else for (const auto& e : fs::directory_iterator(folder)) add(e);
        // A directory gives its entries in no fixed order, and tests address the results by index.
        std::sort(out.begin(), out.end());
        return out;
    }

    ScanDelta scan(const fs::path& root, const std::vector<fs::path>& list, bool recursive = false) {
        auto result = scanner->scan(root, list, recursive);
        EXPECT_TRUE(result) << result.error().description();
        // After a failure the caller gets an empty delta and runs on, so its own checks can fail
        // too.
        return result ? std::move(result).value() : ScanDelta{};
    }

    // Scans and writes the delta, then marks every row of the folder as uploaded.
    ScanDelta record(const fs::path& root, bool recursive = false) {
        ScanDelta delta = scan(root, images(root, recursive), recursive);
        EXPECT_TRUE(store->applyScanDelta(delta));
        auto rows = store->assetsInFolder(delta.folder.folderID);
        EXPECT_TRUE(rows);
        for (AssetRow row : rows.valueOr({})) {
            // Nothing owed, all tiers sent, and sent for the file's present date: with this the
            // next scan has no reason to report the row.
            row.pendingMask = 0;
            row.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::all;
            row.thumbUploadedForMtime = row.fileModifiedAt;
            EXPECT_TRUE(store->upsertAsset(row));
        }
        // Tests count the reads of the scans that follow, not those needed to get here.
        fingerprintReads = 0;
        return delta;
    }

    // A store that fails and a row that is missing both fail the test and give an empty row.
    AssetRow row(const fs::path& root, const std::string& rel) {
        auto found = store->withOpenStore(
            [&](VTSyncStoreLite& lite) { return lite.assetAtPath(root.string(), rel); });
        EXPECT_TRUE(found && *found) << rel;
        return found && *found ? **found : AssetRow{};
    }

    // The pointer leads into the delta's own list, so it is good only while that delta lives; with
    // a temporary delta it can only be compared with null.
    static const ScanEntry* entryFor(const ScanDelta& delta, const std::string& rel) {
        for (const auto& e : delta.entries)
            if (e.row.relativePath == rel) return &e;
        return nullptr;
    }

    test::TempDir dir;
    fs::path base;
    fs::path trip;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<LibraryScanner> scanner;
    int fingerprintReads = 0;
    std::int64_t cachedTiers = 0;
    std::function<void()> onFingerprint;
};

TEST_F(LibraryScannerTest, NewFolderGetsItsRowAndEveryImageBecomesNew) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "b.jpg", "BBBB");
    // A sidecar naming an asset the store does not know: the new row gets an ID of its own.
    const UUID foreign = UUID::random();
    test::writeFile(trip / "b.xmp", sidecarText(foreign));
    // The listing helper leaves this out, so the scanner is not handed it.
    test::writeFile(trip / "notes.txt", "not an image");
    // A start-up disk without a label: an overlay, as in a container.
    InjectedMounts mounts(base / "mountinfo", "22 1 0:30 / / rw,relatime shared:1 - overlay overlay rw\n");

    const ScanDelta delta = scan(trip, images(trip));
    EXPECT_TRUE(delta.folderIsNew);
    EXPECT_EQ(delta.folder.folderID, folderIDForMacPath(device, trip.string()));
    EXPECT_EQ(delta.folder.macPath, trip.string());
    EXPECT_EQ(delta.folder.zoneName, "VantrelLibrary");
    // The start-up disk here is an unlabelled overlay: its root name is the file system's root.
    EXPECT_EQ(delta.folder.rootName, "/");
    EXPECT_EQ(delta.folder.displayPath, trip.string());
    // The counts overlap: b.jpg is one of the two new images and also the one with a sidecar.
    EXPECT_EQ(delta.summary(), "+2 new, ~0 content, →0 moved, xmp1, -0 gone");

    ASSERT_EQ(delta.entries.size(), 2u);
    const ScanEntry& a = delta.entries[0];
    EXPECT_EQ(a.url, trip / "a.jpg");
    EXPECT_EQ(a.changes.rawValue, ScanChange::newAsset);
    EXPECT_EQ(a.row.pendingMask, Pending::record | Pending::thumb);
    EXPECT_EQ(a.row.rootPath, trip.string());
    EXPECT_EQ(a.row.relativePath, "a.jpg");
    EXPECT_EQ(a.row.byteSize, 4);
    EXPECT_EQ(a.row.fingerprint, *fingerprintOfFile(trip / "a.jpg", 4));
    // An empty digest stands for an image without a sidecar.
    EXPECT_EQ(a.row.xmpDigest, "");
    EXPECT_FALSE(a.sidecarURL);

    const ScanEntry& b = delta.entries[1];
    EXPECT_EQ(b.changes.rawValue, ScanChange::newAsset | ScanChange::xmp);
    // A new image without a sidecar owes record and thumb, together 3; the sidecar adds 8.
    EXPECT_EQ(b.row.pendingMask, 11);
    EXPECT_NE(b.row.assetID, foreign);
    EXPECT_EQ(b.sidecarURL, trip / "b.xmp");
    // The sidecar's content is taken in although the asset ID it names is not.
    EXPECT_EQ(b.row.xmpDigest, VTXMPDocument(sidecarText(foreign)).digest());
    EXPECT_EQ(b.row.xmpModifiedAt, VTXMPDocument::parseDate("2024-05-01T10:00:00Z"));
    EXPECT_FALSE(a.previousRelativePath || b.previousRelativePath);
}

TEST_F(LibraryScannerTest, FolderIdentityFollowsTheResolvedPathAndKeepsStoredIDs) {
    test::writeFile(trip / "a.jpg", "AAAA");
    // One folder with two paths: identity has to come from the resolved one, or the same photos
    // would be stored twice.
    fs::create_directory_symlink(trip, base / "link");
    const ScanDelta viaLink = scan(base / "link", images(base / "link"));
    EXPECT_EQ(viaLink.folder.folderID, folderIDForMacPath(device, trip.string()));
    EXPECT_EQ(viaLink.folder.macPath, trip.string());
    ASSERT_EQ(viaLink.entries.size(), 1u);
    EXPECT_EQ(viaLink.entries[0].row.relativePath, "a.jpg");
    // The entry keeps the path it was listed under; only the row uses the resolved folder.
    EXPECT_EQ(viaLink.entries[0].url, base / "link" / "a.jpg");

    // A stored row keeps its ID and its names; only its path follows the disk.
    const FolderRow stored{UUID::random(), trip.string(), "Old/Trip", "Old", "VantrelLibrary"};
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(stored); }));
    const ScanDelta again = scan(trip, images(trip));
    EXPECT_FALSE(again.folderIsNew);
    // The whole row is equal: the random ID was not replaced by the derived one, and the old names
    // were not worked out anew.
    EXPECT_EQ(again.folder, stored);
}

TEST_F(LibraryScannerTest, NewFolderRowsOnARemovableVolumeAreNamedAfterIt) {
    InjectedMounts mounts(base / "mountinfo",
                          "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "42 22 8:49 / /mnt/Archive rw - ext4 /dev/sdd1 rw\n");
    // The rows are worked out from the paths and the mount table, so the folders need not exist on
    // this machine.
    const FolderRow inside = LibraryScanner::newFolderRow("/mnt/Archive/2024/Trip", "/mnt/Archive/2024/Trip", device);
    EXPECT_EQ(inside.rootName, "Archive");
    // The part up to the mount point is replaced by the volume's name: /mnt/Archive plus 2024/Trip
    // becomes Archive/2024/Trip.
    EXPECT_EQ(inside.displayPath, "Archive/2024/Trip");
    EXPECT_EQ(inside.folderID, folderIDForMacPath(device, "/mnt/Archive/2024/Trip"));
    const FolderRow top = LibraryScanner::newFolderRow("/mnt/Archive", "/mnt/Archive", device);
    EXPECT_EQ(top.rootName, "Archive");
    // The volume's own folder has nothing after the name, so no slash is left at the end.
    EXPECT_EQ(top.displayPath, "Archive");
}

TEST_F(LibraryScannerTest, KnownFilesAreReadOnlyWhenSizeOrDateMoved) {
    for (const char* name : {"same.jpg", "close.jpg", "touched.jpg", "edited.jpg"}) test::writeFile(trip / name, "1234");
    record(trip);

    // Size and date agree with the stored rows, which is enough to leave all four files unread.
    const ScanDelta unchanged = scan(trip, images(trip));
    EXPECT_TRUE(unchanged.entries.empty());
    EXPECT_TRUE(unchanged.deleted.empty());
    EXPECT_EQ(unchanged.summary(), "+0 new, ~0 content, →0 moved, xmp0, -0 gone");
    EXPECT_EQ(fingerprintReads, 0);

    // Stored date 0.0005 s off: the same date, the file is not read.
    AssetRow close = row(trip, "close.jpg");
    // Moved in the store and not on disk; the scanner only sees the difference between the two.
    close.fileModifiedAt += std::chrono::microseconds(500);
    ASSERT_TRUE(store->upsertAsset(close));
    // Same bytes, date 0.002 s later: realigned, owes its record.
    const Date touchedAt = fileSizeAndModificationDate(trip / "touched.jpg")->modifiedAt + std::chrono::milliseconds(2);
    setModificationTime(trip / "touched.jpg", touchedAt);
    // New content of the same size.
    test::writeFile(trip / "edited.jpg", "5678");
    // Four bytes before and after, so only the date can give this change away; it is set well past
    // the tolerance and does not depend on how fast the test runs.
    setModificationTime(trip / "edited.jpg", touchedAt + std::chrono::seconds(5));

    const ScanDelta delta = scan(trip, images(trip));
    EXPECT_EQ(delta.summary(), "+0 new, ~1 content, →0 moved, xmp0, -0 gone, 1 brought in line");
    // One read each for touched.jpg and edited.jpg; the fingerprint is what tells them apart.
    EXPECT_EQ(fingerprintReads, 2);
    EXPECT_FALSE(entryFor(delta, "close.jpg"));
    EXPECT_FALSE(entryFor(delta, "same.jpg"));

    const ScanEntry* touched = entryFor(delta, "touched.jpg");
    ASSERT_TRUE(touched);
    // The same bytes are not a change of the asset, but the server's record still holds the old
    // date and has to be sent.
    EXPECT_TRUE(touched->changes.isEmpty());
    EXPECT_EQ(touched->row.pendingMask, Pending::record);
    EXPECT_EQ(touched->row.fileModifiedAt, touchedAt);
    // The picture is the same, so the thumbnails already sent stay valid.
    EXPECT_EQ(touched->row.thumbTiersUploaded, VTSyncStoreLite::ThumbTier::all);

    const ScanEntry* edited = entryFor(delta, "edited.jpg");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->changes.rawValue, ScanChange::content);
    EXPECT_EQ(edited->row.pendingMask, Pending::record | Pending::thumb);
    // Thumbnails of the old content are worthless, so all tiers count as not sent.
    EXPECT_EQ(edited->row.thumbTiersUploaded, 0);
    EXPECT_EQ(edited->row.fingerprint, *fingerprintOfFile(trip / "edited.jpg", 4));
    // New content in the same place is still the same asset. The delta was not applied, so the
    // stored row gives the earlier ID.
    EXPECT_EQ(edited->row.assetID, row(trip, "edited.jpg").assetID);
}

TEST_F(LibraryScannerTest, SidecarChangesAndNewCacheTiers) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "a.xmp", sidecarText(std::nullopt, "2024-05-01T10:00:00Z"));
    test::writeFile(trip / "b.jpg", "BBBB");
    test::writeFile(trip / "b.xmp", sidecarText(std::nullopt));
    test::writeFile(trip / "c.jpg", "CCCC");
    record(trip);

    // Touched, text unchanged: read again, same digest, no change.
    setModificationTime(trip / "b.xmp", Date(std::chrono::seconds(1800000000)));
    EXPECT_TRUE(scan(trip, images(trip)).entries.empty());

    test::writeFile(trip / "a.xmp", sidecarText(std::nullopt, "2024-06-02T08:30:00Z"));
    // Sidecar states are cached by path and date, so the new text needs a new date to be read.
    setModificationTime(trip / "a.xmp", Date(std::chrono::seconds(1800000100)));
    fs::remove(trip / "b.xmp");
    // The cache holds the 256 and 512 tiers; only 256 was uploaded for c.
    AssetRow c = row(trip, "c.jpg");
    c.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::t256;
    ASSERT_TRUE(store->upsertAsset(c));
    cachedTiers = VTSyncStoreLite::ThumbTier::t256 | VTSyncStoreLite::ThumbTier::t512;

    const ScanDelta delta = scan(trip, images(trip));
    // xmp2 is the changed sidecar of a.jpg and the removed one of b.jpg. Only c.jpg has new
    // levels: the other two were marked as sent in all tiers.
    EXPECT_EQ(delta.summary(), "+0 new, ~0 content, →0 moved, xmp2, -0 gone, 1 with new levels");
    const ScanEntry* a = entryFor(delta, "a.jpg");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->changes.rawValue, ScanChange::xmp);
    EXPECT_EQ(a->row.pendingMask, 11);
    // An edit in the sidecar makes the thumbnails out of date, as new content does.
    EXPECT_EQ(a->row.thumbTiersUploaded, 0);
    EXPECT_EQ(a->row.xmpModifiedAt, VTXMPDocument::parseDate("2024-06-02T08:30:00Z"));
    // A sidecar that disappeared clears the stored digest.
    const ScanEntry* b = entryFor(delta, "b.jpg");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->changes.rawValue, ScanChange::xmp);
    EXPECT_EQ(b->row.xmpDigest, "");
    EXPECT_FALSE(b->row.xmpModifiedAt);
    const ScanEntry* cEntry = entryFor(delta, "c.jpg");
    ASSERT_TRUE(cEntry);
    EXPECT_EQ(cEntry->changes.rawValue, ScanChange::tiers);
    EXPECT_EQ(cEntry->row.pendingMask, Pending::record | Pending::thumb);
    // 512 is in the cache but was not sent, so the thumbnail is owed; 256 stays noted as sent,
    // unlike after a change of content or sidecar.
    EXPECT_EQ(cEntry->row.thumbTiersUploaded, VTSyncStoreLite::ThumbTier::t256);

    // Tiers the cache holds that were all uploaded, or a thumbnail already owed: nothing.
    c.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::t256 | VTSyncStoreLite::ThumbTier::t512;
    ASSERT_TRUE(store->upsertAsset(c));
    EXPECT_FALSE(entryFor(scan(trip, images(trip)), "c.jpg"));
    c.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::t256;
    c.pendingMask = Pending::thumb;
    ASSERT_TRUE(store->upsertAsset(c));
    EXPECT_FALSE(entryFor(scan(trip, images(trip)), "c.jpg"));
}

// The scanner reads the cache's record of level changes, as the program's scanner does.
class LibraryScannerWithLevelRecord : public LibraryScannerTest {
protected:
    void SetUp() override {
        // The base class builds the folder and the store; its scanner is then replaced by one that
        // also has the level record.
        LibraryScannerTest::SetUp();
        levels = std::make_unique<LevelChangeLog>(base / "cache");
        LibraryScanner::Services services;
        services.store = store.get();
        services.levelChanges = levels.get();
        // Notes each image whose cache folder the scanner asks for, which is the cost these tests
        // measure.
        services.cachedTierMask = [this](const fs::path& image) {
            lookedAt.push_back(image.filename().string());
            return cachedTiers;
        };
        scanner = std::make_shared<LibraryScanner>(services);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::writeFile(trip / name, name);
        // Done while the cache still counts as empty, so the three rows are known and this first
        // scan is behind the tests.
        record(trip);
        // Sent with the 512 tier alone: any other the cache gains is owed.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            AssetRow sent = row(trip, name);
            sent.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::t512;
            ASSERT_TRUE(store->upsertAsset(sent));
        }
        // From now on the cache holds a 256 tier that was not sent for any of the three images,
        // but no note in the record says so.
        cachedTiers = VTSyncStoreLite::ThumbTier::t256 | VTSyncStoreLite::ThumbTier::t512;
    }

    // Scans and writes the delta; the images whose cache folder was looked at.
    std::vector<std::string> scanAndApply() {
        // Only the looks of this one scan are returned, not those of record() or an earlier call.
        lookedAt.clear();
        const ScanDelta delta = scan(trip, images(trip));
        EXPECT_TRUE(store->applyScanDelta(delta));
        std::sort(lookedAt.begin(), lookedAt.end());
        return lookedAt;
    }

    std::unique_ptr<LevelChangeLog> levels;
    std::vector<std::string> lookedAt;
};

TEST_F(LibraryScannerWithLevelRecord, OnlyImagesTheCacheNotedSinceTheLastScanAreLookedAt) {
    // An unsent tier is there for all three, yet nothing was noted, so no cache folder is opened.
    EXPECT_EQ(scanAndApply(), std::vector<std::string>{});

    // A level already sent is no news; a new one is, for its own image alone.
    levels->noteChanged(imageFolderName(trip / "a.jpg"), {Resolution::small});
    levels->noteChanged(imageFolderName(trip / "b.jpg"), {Resolution::tiny});
    // For a.jpg the noted level was among those sent; for b.jpg it was not, and c.jpg had no note
    // at all.
    EXPECT_EQ(scanAndApply(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(row(trip, "b.jpg").pendingMask, Pending::record | Pending::thumb);
    // The note was used up by the scan before and does not make the image stand out again.
    EXPECT_EQ(scanAndApply(), std::vector<std::string>{});
}

TEST_F(LibraryScannerWithLevelRecord, ARecordThatCannotVouchForTheSpanMeansEveryImageIsLookedAt) {
    // Looked at, the images show nothing new, so each case starts from the same rows.
    cachedTiers = VTSyncStoreLite::ThumbTier::t512;
    const fs::path file = base / "cache" / LevelChangeLog::fileName;
    const std::vector<std::string> all = {"a.jpg", "b.jpg", "c.jpg"};
    // Three kinds of damage: no record at all, a last line without its end, and a complete line in
    // another form.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"record removed", [&] { fs::remove(file); }},
        {"a note cut short", [&] { std::ofstream(file, std::ios::app) << std::string(30, 'f'); }},
        {"a line that is not a note", [&] { std::ofstream(file, std::ios::app) << "not a note\n"; }},
    };
    for (const auto& [what, damage] : cases) {
        // Before each case the record must be in order again, or the full look after the damage
        // would prove nothing.
        ASSERT_EQ(scanAndApply(), std::vector<std::string>{}) << what;
        damage();
        // When in doubt the scanner pays for a full look and does not risk missing a level.
        EXPECT_EQ(scanAndApply(), all) << what;
        // One full look is enough: the next scan can rely on the record again.
        EXPECT_EQ(scanAndApply(), std::vector<std::string>{}) << what;
    }
}

TEST_F(LibraryScannerTest, SidecarStatesAreCachedByPathAndDate) {
    const fs::path sidecar = trip / "a.xmp";
    const UUID id = UUID::random();
    test::writeFile(sidecar, sidecarText(id));
    // A fixed date, so that the rewritten file below can be given exactly the same one.
    const Date at{std::chrono::seconds(1700000000)};
    setModificationTime(sidecar, at);
    const auto first = scanner->sidecarState(sidecar);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->digest, VTXMPDocument(sidecarText(id)).digest());
    EXPECT_EQ(first->assetID, id);
    EXPECT_EQ(first->xmpModifiedAt, VTXMPDocument::parseDate("2024-05-01T10:00:00Z"));

    // Same date: the text is not read again, whatever it says now.
    test::writeFile(sidecar, sidecarText(std::nullopt, "not a date"));
    setModificationTime(sidecar, at);
    // The rewritten text has neither the ID nor a readable date, so an equal state can only come
    // from the cache.
    EXPECT_EQ(scanner->sidecarState(sidecar), first);
    setModificationTime(sidecar, at + std::chrono::seconds(1));
    const auto second = scanner->sidecarState(sidecar);
    ASSERT_TRUE(second);
    EXPECT_NE(second->digest, first->digest);
    EXPECT_FALSE(second->assetID);
    // A date that cannot be parsed leaves the field empty; the sidecar itself still counts.
    EXPECT_FALSE(second->xmpModifiedAt);

    EXPECT_FALSE(scanner->sidecarState(trip / "missing.xmp"));
    // The later state took the place of the earlier one for the same path, and the missing file
    // left no entry.
    EXPECT_EQ(scanner->digestCache().size(), 1u);
}

TEST_F(LibraryScannerTest, OnlyXmpSidecarsCountWhateverTheirCase) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "a.XMP", sidecarText(std::nullopt));
    test::writeFile(trip / "a.acr", sidecarText(std::nullopt));
    struct Reset {
        // The override holds for the whole process; a destructor also clears it when a failed
        // assertion leaves the test early.
        ~Reset() { XMPSidecarRedirect::setSidecarURLOverride(nullptr); }
    } reset;

    const struct {
        const char* sidecar;
        bool counts;
    } cases[] = {{"a.XMP", true}, {"a.acr", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidecar);
        // Names the sidecar directly, so the case decides which of the two files the scanner is
        // offered.
        XMPSidecarRedirect::setSidecarURLOverride([&](const fs::path&) { return std::optional(trip / c.sidecar); });
        EXPECT_EQ(scanner->xmpSidecarURL(trip / "a.jpg").has_value(), c.counts);
        const ScanDelta delta = scan(trip, images(trip));
        // The first scan's delta is not applied, so the image is new in both rounds.
        ASSERT_EQ(delta.entries.size(), 1u);
        EXPECT_EQ(delta.entries[0].changes.contains(ScanChange::xmp), c.counts);
        // Record and thumb make 3 for a new image, and a sidecar that counts adds 8.
        EXPECT_EQ(delta.entries[0].row.pendingMask, c.counts ? 11 : 3);
    }
}

TEST_F(LibraryScannerTest, RenamedFilesAreFoundByAssetIDOrFingerprint) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "b.jpg", "BBBB");
    const fs::path other = base / "Other";
    test::writeFile(other / "o.jpg", "OOOO");
    record(trip);
    // The other folder is recorded as well, since a file moved from there can only be recognised
    // by its stored row.
    record(other);
    const UUID a = row(trip, "a.jpg").assetID;
    const UUID b = row(trip, "b.jpg").assetID;
    const UUID o = row(other, "o.jpg").assetID;

    // a: renamed with its sidecar, which carries the asset ID; b: renamed, no sidecar;
    // o: moved in from a folder that still exists.
    test::writeFile(trip / "a2.xmp", sidecarText(a));
    // No a.xmp was recorded before, so a2.jpg comes out both as moved and with a changed sidecar.
    fs::rename(trip / "a.jpg", trip / "a2.jpg");
    fs::rename(trip / "b.jpg", trip / "b2.jpg");
    fs::rename(other / "o.jpg", trip / "o.jpg");

    ScanDelta delta;
    const auto lines = test::bufferedLogLines([&] { delta = scan(trip, images(trip)); });
    EXPECT_EQ(delta.summary(), "+0 new, ~0 content, →3 moved, xmp1, -0 gone");
    // The old paths are missing from disk, but their rows were taken over by the moved files and
    // so are not reported as gone.
    EXPECT_TRUE(delta.deleted.empty());

    const struct {
        const char* rel;
        UUID id;
        fs::path previousRoot;
        const char* previousRel;
        std::int64_t changes;
        const char* kind;
    } cases[] = {
        {"a2.jpg", a, trip, "a.jpg", ScanChange::moved | ScanChange::xmp, "vt:AssetID"},
        {"b2.jpg", b, trip, "b.jpg", ScanChange::moved, "fingerprint"},
        {"o.jpg", o, other, "o.jpg", ScanChange::moved, "fingerprint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const ScanEntry* e = entryFor(delta, c.rel);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->row.assetID, c.id);
        EXPECT_EQ(e->changes.rawValue, c.changes);
        // For o.jpg this is the other folder, while the row itself already carries the new root
        // and folder ID.
        EXPECT_EQ(e->previousRootPath, c.previousRoot.string());
        EXPECT_EQ(e->previousRelativePath, c.previousRel);
        EXPECT_EQ(e->row.rootPath, trip.string());
        EXPECT_EQ(e->row.folderID, delta.folder.folderID);
        // The server knows the asset under its old place, so the record is owed even though the
        // picture is the same.
        EXPECT_TRUE(e->row.pendingMask & Pending::record);
        // The log names the way the match was made and the first eight characters of the asset ID.
        EXPECT_TRUE(logged(lines, std::string("📚 Scan: ") + c.previousRel + " → " + c.rel + " (" + c.kind +
                                      ", asset " + c.id.string().substr(0, 8) + ")"));
    }
}

TEST_F(LibraryScannerTest, ACopyBesideItsOriginalIsANewAsset) {
    test::writeFile(trip / "a.jpg", "AAAA");
    record(trip);
    const UUID a = row(trip, "a.jpg").assetID;
    test::writeFile(trip / "a.xmp", sidecarText(a));
    // Recorded a second time so that the new sidecar is known too, and the original gives no entry
    // of its own below.
    record(trip);

    fs::copy_file(trip / "a.jpg", trip / "c.jpg");
    fs::copy_file(trip / "a.xmp", trip / "c.xmp");
    // The copy first, so it meets the original's asset before the original claims it.
    const ScanDelta delta = scan(trip, {trip / "c.jpg", trip / "a.jpg"});
    // The copy shares both the asset ID in its sidecar and the fingerprint with the original.
    // Neither counts as a move while the original's file is still in its place.
    ASSERT_EQ(delta.entries.size(), 1u);
    const ScanEntry& copy = delta.entries[0];
    EXPECT_EQ(copy.row.relativePath, "c.jpg");
    EXPECT_EQ(copy.changes.rawValue, ScanChange::newAsset | ScanChange::xmp);
    EXPECT_NE(copy.row.assetID, a);
    EXPECT_FALSE(copy.previousRelativePath);
    EXPECT_TRUE(delta.deleted.empty());
}

TEST_F(LibraryScannerTest, ACandidateOnAnUnmountedVolumeIsNotTaken) {
    test::writeFile(trip / "x.jpg", "XXXX");
    const std::string fp = *fingerprintOfFile(trip / "x.jpg", 4);
    // Stores a row for a file of the same size and fingerprint under another root, which makes it
    // a candidate for a move. No such file is created.
    auto candidateAt = [&](const std::string& rootPath) {
        AssetRow r;
        r.assetID = UUID::random();
        r.folderID = UUID::random();
        r.relativePath = "x.jpg";
        r.rootPath = rootPath;
        r.byteSize = 4;
        r.fingerprint = fp;
        EXPECT_TRUE(store->upsertAsset(r));
        return r.assetID;
    };
    auto scanX = [&] {
        // The delta is not written, so x.jpg is still unknown to the store in the next round.
        const ScanDelta delta = scan(trip, {trip / "x.jpg"});
        EXPECT_EQ(delta.entries.size(), 1u);
        return delta.entries.empty() ? ScanEntry{} : delta.entries[0];
    };

    // A volume that is not plugged in: its mount point is gone.
    const UUID gone = candidateAt("/media/vantrel-absent-test-disk/Trip");
    // With its root missing the file may still exist on the absent disk, so its asset must not be
    // given to another file.
    EXPECT_EQ(scanX().changes.rawValue, ScanChange::newAsset);
    // Leaves just one candidate for the next part.
    ASSERT_TRUE(store->deleteAsset(gone));

    // An empty mount point left behind: only the mount table tells the disk is absent.
    const fs::path point = "/mnt/vantrel-scan-test-" + std::to_string(::getpid());
    std::error_code ec;
    // Needs the right to write in /mnt; a folder that is already there also skips the test, so the
    // clean-up below only removes what was made here.
    if (!fs::create_directory(point, ec) || ec) GTEST_SKIP() << "cannot make a mount point in /mnt";
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove(p); }
    } remove{point};
    const UUID there = candidateAt(point.string());
    {
        // The folder is the same empty one in both blocks; only this table, which lacks a line for
        // it, makes the volume absent.
        InjectedMounts unmounted(base / "mountinfo", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
        EXPECT_EQ(scanX().changes.rawValue, ScanChange::newAsset);
    }
    {
        InjectedMounts mounted(base / "mountinfo",
                               "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                               "42 22 8:49 / " + point.string() + " rw - ext4 /dev/sdd1 rw\n");
        const ScanEntry taken = scanX();
        // The volume is present and the file is not on it, so this time the stored asset really
        // has moved.
        EXPECT_EQ(taken.changes.rawValue, ScanChange::moved);
        EXPECT_EQ(taken.row.assetID, there);
    }
}

TEST_F(LibraryScannerTest, SubfoldersTakePartOnlyWhenRecursive) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "kept.jpg", "KKKK");
    test::writeFile(trip / "sub" / "s.jpg", "SSSS");
    test::writeFile(trip / "gone" / "g.jpg", "GGGG");
    // Stores four rows, two of them for files in subfolders.
    record(trip, true);

    fs::remove(trip / "a.jpg");
    fs::remove(trip / "sub" / "s.jpg");
    // The subfolder goes with its file, while sub loses a file but stays.
    fs::remove_all(trip / "gone");
    test::writeFile(trip / "sub" / "new.jpg", "NNNN");

    // kept.jpg is on disk but not in the list: not gone.
    const ScanDelta flat = scan(trip, {trip / "sub" / "new.jpg"});
    // sub/new.jpg was handed in but lies below the folder, so a flat scan passes over it.
    EXPECT_TRUE(flat.entries.empty());
    // The files missing below sub and gone are outside a flat scan, so they are neither reported
    // nor given as skipped.
    ASSERT_EQ(flat.deleted.size(), 1u);
    EXPECT_EQ(flat.deleted[0].relativePath, "a.jpg");
    EXPECT_EQ(flat.deleted[0].assetID, row(trip, "a.jpg").assetID);
    EXPECT_EQ(flat.deleted[0].rootPath, trip.string());
    EXPECT_FALSE(flat.deletionsSkippedReason);

    // Two are gone, a.jpg and sub/s.jpg. gone/g.jpg is held back because its whole folder is
    // missing, which is no proof that the file was deleted.
    const ScanDelta deep = scan(trip, images(trip, true), true);
    EXPECT_EQ(deep.summary(), "+1 new, ~0 content, →0 moved, xmp0, -2 gone "
                              "(deletions skipped: 1 with their parent folder missing)");
    ASSERT_EQ(deep.entries.size(), 1u);
    EXPECT_EQ(deep.entries[0].row.relativePath, "sub/new.jpg");
    ASSERT_EQ(deep.deleted.size(), 2u);
    EXPECT_EQ(deep.deleted[0].relativePath, "a.jpg");
    EXPECT_EQ(deep.deleted[1].relativePath, "sub/s.jpg");
}

TEST_F(LibraryScannerTest, AnEmptyFolderIsListedBeforeItsFilesAreDeclaredGone) {
    test::writeFile(trip / "a.jpg", "AAAA");
    record(trip);
    fs::remove(trip / "a.jpg");

    // Without the right to read it, a full folder can look just like an empty one.
    fs::permissions(trip, fs::perms::none);
    ScanDelta unreadable;
    {
        // Kept to this block, so that the later steps have their usual rights back.
        WithoutFileAccessOverride asOwner;
        unreadable = scan(trip, {});
    }
    // Needed by the second scan and for clearing the temporary folder away.
    fs::permissions(trip, fs::perms::owner_all);
    EXPECT_TRUE(unreadable.deleted.empty());
    EXPECT_EQ(unreadable.summary(), "+0 new, ~0 content, →0 moved, xmp0, -0 gone "
                                    "(deletions skipped: folder cannot be read, empty listing)");

    const ScanDelta listed = scan(trip, {});
    // The same empty list as before, but now the folder can be read and really holds no image, so
    // the file is reported as gone.
    ASSERT_EQ(listed.deleted.size(), 1u);
    EXPECT_EQ(listed.deleted[0].relativePath, "a.jpg");
    EXPECT_FALSE(listed.deletionsSkippedReason);
}

TEST_F(LibraryScannerTest, AnUnreachableRootReportsNothing) {
    test::writeFile(trip / "a.jpg", "AAAA");
    test::writeFile(trip / "b.jpg", "BBBB");
    record(trip);
    // Taken before the renaming, as by a listing that was made while the folder was still there.
    const auto before = images(trip);
    fs::rename(trip, base / "Renamed");

    const ScanDelta delta = scan(trip, before);
    // A missing root is taken for an unreachable one: reporting its two files as gone would turn
    // an unplugged disk into deletions.
    EXPECT_TRUE(delta.rootUnavailable);
    EXPECT_FALSE(delta.folderIsNew);
    EXPECT_TRUE(delta.entries.empty());
    EXPECT_TRUE(delta.deleted.empty());
    EXPECT_EQ(delta.deletionsSkippedReason, "root cannot be reached");
    EXPECT_EQ(delta.summary(), "root not available — no change, no deletion");
    EXPECT_EQ(fingerprintReads, 0);

    // Under its new name it is another folder; its old root is gone, so its files are new.
    const ScanDelta renamed = scan(base / "Renamed", images(base / "Renamed"));
    EXPECT_TRUE(renamed.folderIsNew);
    // The stored rows match by fingerprint, but their root cannot be reached, so they are not
    // taken over; the same rule protects files on an absent volume.
    EXPECT_EQ(renamed.newEntries().size(), 2u);
}

TEST_F(LibraryScannerTest, ACancelledScanReturnsNothing) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::writeFile(trip / name, name);
    auto token = std::make_shared<LibraryScanner::Cancellation>();
    int seen = 0;
    onFingerprint = [&] {
        // Cancels from inside the scan, while the second of three images is being read.
        if (++seen == 2) token->cancel();
    };
    auto result = scanner->scan(trip, images(trip), false, token);
    ASSERT_FALSE(result);
    // A cancelled scan fails with an error of its own kind and hands over no partial delta.
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(result.error().description(), "LibraryScanner: scan cancelled");
    EXPECT_EQ(seen, 2);  // the image being examined was finished, the third never begun

    // The job a requester queues hands the outcome over on the scanner's queue, and does
    // nothing once the scanner is gone.
    onFingerprint = nullptr;
    // The handler runs on another thread; get() below waits for it, so the references it captures
    // stay valid.
    std::promise<std::pair<bool, bool>> done;
    scanner->submitScan(trip, images(trip), false, std::make_shared<LibraryScanner::Cancellation>(),
                        [&](LibraryScanner::ScanResult r) {
                            done.set_value({r.ok() && r->entries.size() == 3, scanner->queue()->isCurrent()});
                        });
    EXPECT_EQ(done.get_future().get(), std::make_pair(true, true));
    bool called = false;
    // The weak pointer is empty from the start, as for a job whose scanner was destroyed while it
    // waited.
    LibraryScanner::runScan(std::weak_ptr<LibraryScanner>(), trip, images(trip), false, nullptr,
                            [&](LibraryScanner::ScanResult) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(LibraryScannerTest, AStoreThatCannotOpenFailsTheScan) {
    // A regular file in the place of a folder stops the store from being created for root too,
    // which permission bits would not.
    test::writeFile(base / "blocked", "a file where the store's folder should be");
    auto broken = std::make_shared<SyncStore>(base / "blocked" / "sync");
    LibraryScanner::Services services;
    services.store = broken.get();
    LibraryScanner failing(services);
    auto result = failing.scan(trip, std::vector<fs::path>{}, false);
    ASSERT_FALSE(result);
    // A caller can tell this failure from a cancelled scan, which is not worth reporting.
    EXPECT_FALSE(result.error().isCancelled());
    EXPECT_FALSE(result.error().description().empty());
}

}  // namespace
}  // namespace vt
