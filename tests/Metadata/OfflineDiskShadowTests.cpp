// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"

#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Volumes/MountTable.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace vt {
namespace {

// Volumes are folders below <tmp>/media that the injected mount table lists as mounted.
class ShadowWorld {
public:
    // Replaces the system's mount table with a file in the temporary folder. The empty call writes
    // that file at once, so that the table starts with no volume mounted below media.
    ShadowWorld() {
        fs::create_directories(media());
        platform::MountTable::shared().setMountInfoPathForTesting(dir.path() / "mountinfo");
        setMounted({});
    }
    // The redirects, the read-only roots and the mount table belong to the process and not to this
    // object. They are put back so that the next test does not start with a table whose file is
    // gone.
    ~ShadowWorld() {
        XMPSidecarRedirect::setSidecarURLOverride({});
        XMPSidecarRedirect::setSidecarWritten({});
        XMPWriteGuard::setReadOnlyRoots({});
        platform::MountTable::shared().setMountInfoPathForTesting("/proc/self/mountinfo");
        platform::MountTable::shared().refresh();
    }
    fs::path media() const { return dir.path() / "media"; }
    // Creates the volume's folder without mounting it. The files stay readable while the volume
    // counts as unplugged, so a test can inspect or change the disk's side at that time.
    std::string volume(const std::string& name) const {
        fs::create_directories(media() / name);
        return (media() / name).string();
    }
    // Replaces the whole table, so a mount point that is not in the list becomes unmounted. The
    // rows follow the layout of Linux's mountinfo, with a root file system first. The file is
    // closed before the refresh, as buffered rows would otherwise be missed.
    void setMounted(const std::vector<std::string>& mountPoints) {
        std::ofstream out(dir.path() / "mountinfo");
        out << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int id = 2;
        for (const auto& mp : mountPoints) out << id++ << " 1 8:17 / " << mp << " rw - exfat /dev/sdb1 rw\n";
        out.close();
        platform::MountTable::shared().refresh();
    }
    // Answers the shadow's questions about volumes from this object's tables. The maps are read at
    // the time of each call, so a test can change an identity after the shadow was created. Most
    // of the callbacks hold no copy of the maps but a pointer to this object, which has to outlive
    // their use.
    OfflineShadowVolumes volumes() {
        OfflineShadowVolumes v;
        const std::string base = media().string();
        v.volumeRootPath = [base](const fs::path& p) -> std::optional<std::string> {
            // The root is the first folder below media: media/Archive/Trip/IMG_1.CR2 gives
            // media/Archive. Media itself and paths outside it belong to no volume.
            auto key = offlineShadowFolderKey(p.lexically_normal().string(), base);
            if (!key || key->empty()) return std::nullopt;
            // For a path that is the volume itself there is no slash to find, and substr then
            // takes the whole key.
            return base + "/" + key->substr(0, key->find('/'));
        };
        v.isVolumeRoot = [](const std::string& p) { return platform::MountTable::shared().isMounted(p); };
        // Identities are looked up by the folder's name, but the fingerprints below by the full
        // mount point.
        v.volumeUUID = [this](const std::string& mp) -> std::optional<std::string> {
            auto found = uuids.find(fs::path(mp).filename().string());
            if (found == uuids.end()) return std::nullopt;
            return found->second;
        };
        v.volumeFingerprint = [this](const std::string& mp) -> std::optional<std::string> {
            auto found = fingerprints.find(mp);
            if (found == fingerprints.end()) return std::nullopt;
            return found->second;
        };
        return v;
    }
    std::shared_ptr<OfflineDiskShadow> makeShadow() {
        auto shadow = OfflineDiskShadow::create(dir.path() / "OfflineDisks", volumes());
        // The redirects live in process-wide state, so they hold a weak pointer and do not keep
        // the shadow alive. Once it is gone the override gives no path and the notice does
        // nothing. A second call to makeShadow points both at the newer shadow.
        std::weak_ptr<OfflineDiskShadow> weak = shadow;
        XMPSidecarRedirect::setSidecarURLOverride([weak](const fs::path& image) -> std::optional<fs::path> {
            auto s = weak.lock();
            return s ? s->sidecarURLOverride(image, true) : std::nullopt;
        });
        XMPSidecarRedirect::setSidecarWritten([weak](const fs::path& image) {
            if (auto s = weak.lock()) s->sidecarWritten(image);
        });
        return shadow;
    }

    // The destructor's body runs before its members are destroyed, so the mount table is turned
    // away from this folder before the folder goes.
    test::TempDir dir;
    std::map<std::string, std::string> uuids;
    std::map<std::string, std::string> fingerprints;
};

// An empty date leaves the ModifyDate attribute out altogether, which gives an undated sidecar.
// The rating serves to tell the versions of a test apart.
std::string sidecarText(const std::string& date, const std::string& rating) {
    std::string attrs = date.empty() ? "" : " xmp:ModifyDate=\"" + date + "\"";
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" + attrs +
           " xmp:Rating=\"" + rating + "\"/></rdf:RDF></x:xmpmeta>\n";
}

// Work on the shadow's queue may hand tasks to the main queue, and those may queue more work.
// Hence the second wait after the drain; with one wait a test could look too early.
void settle(OfflineDiskShadow& shadow) {
    shadow.waitUntilIdle();
    platform::MainQueue::drain();
    shadow.waitUntilIdle();
}

std::vector<fs::path> conflictCopies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".xmp.conflict-") != std::string::npos) out.push_back(e.path());
    return out;
}

// The manual clock makes the delay exact: nothing is on disk after 1.9 seconds, and the index is
// there after 2.1. The second half mounts nothing, so its answers must come from the saved index
// and the copied sidecars.
TEST(OfflineDiskShadowTests, ListingIsSavedOnceAfterTwoSecondsAndReloadedByAFreshInstance) {
    test::ManualClockScope clock;
    ShadowWorld world;
    world.uuids["Archive"] = "1234-ABCD";
    const std::string mp = world.volume("Archive");
    test::writeFile(mp + "/Trip/IMG_1.CR2", "raw");
    test::writeFile(mp + "/Trip/IMG_1.xmp", sidecarText("", "2"));
    fs::create_directories(mp + "/Trip/Sub");
    world.setMounted({mp});

    auto shadow = world.makeShadow();
    for (int i = 0; i < 50; ++i)
        shadow->recordListing(mp + "/Trip", {{false, mp + "/Trip/IMG_1.CR2"}, {true, mp + "/Trip/Sub"}});
    shadow->recordListing("/home/someone/Pictures", {{false, "/home/someone/Pictures/a.jpg"}});  // start-up disk
    // The queued listings have to be handled before the clock moves, or the time would pass before
    // there is a save to wait for.
    shadow->waitUntilIdle();
    const fs::path indexFile = world.dir.path() / "OfflineDisks" / "1234-ABCD" / "index.json";
    clock.advance(1.9);
    shadow->waitUntilIdle();
    EXPECT_FALSE(fs::exists(indexFile));
    clock.advance(0.2);
    shadow->waitUntilIdle();
    ASSERT_TRUE(fs::exists(indexFile));
    const std::string json = test::readFile(indexFile);
    EXPECT_EQ(json.find('\n'), std::string::npos);  // compact
    // The sidecar beside the image was copied along with the listing, in the same folder structure
    // as on the volume.
    EXPECT_TRUE(fs::exists(world.dir.path() / "OfflineDisks" / "1234-ABCD" / "sidecars" / "Trip" / "IMG_1.xmp"));
    EXPECT_EQ(world.dir.path() / "OfflineDisks", shadow->root());

    // A restart with the volume unplugged serves the folder from the shadow.
    world.setMounted({});
    auto fresh = world.makeShadow();
    fresh->start();
    settle(*fresh);
    EXPECT_TRUE(fresh->isOffline(mp + "/Trip/IMG_1.CR2"));
    // "Archive 2" starts with the same letters as "Archive". The check must compare whole folder
    // names, not the beginning of the text.
    EXPECT_FALSE(fresh->isOffline(mp + " 2/Trip"));
    const auto listing = fresh->shadowListing(mp + "/Trip");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->files.size(), 1u);
    EXPECT_EQ(listing->files[0].url, fs::path(mp + "/Trip/IMG_1.CR2"));
    EXPECT_TRUE(listing->files[0].hasSidecar);
    EXPECT_EQ(listing->subfolders, std::vector<fs::path>{fs::path(mp + "/Trip/Sub")});
    // A folder that was never recorded gives no listing at all, which differs from a listing
    // without files.
    EXPECT_FALSE(fresh->shadowListing(mp + "/Never"));
    // The sidecar's path is redirected to the copy made while the volume was mounted, so reading
    // it needs no disk.
    EXPECT_EQ(fresh->sidecarURLOverride(mp + "/Trip/IMG_1.CR2", false),
              world.dir.path() / "OfflineDisks" / "1234-ABCD" / "sidecars" / "Trip" / "IMG_1.xmp");
}

// A sidecar written while its disk is away, just before the quit, while the shadow's queue is
// still busy (reading its indexes): the quit's wait for the writes ends only once the pending
// edit is recorded, so the end's save puts it in the index on disk.
TEST(OfflineDiskShadowTests, AnOfflineEditJustBeforeTheQuitIsInTheIndexTheEndSaves) {
    ShadowWorld world;
    world.uuids["Archive"] = "AAAA-BBBB";
    const std::string mp = world.volume("Archive");
    const fs::path image = mp + "/2024/IMG_1.CR2";
    test::writeFile(image, "raw");
    world.setMounted({mp});
    // A gate for the shadow's queue: work that reaches the wait below stays there until the
    // promise is fulfilled.
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();
    std::atomic<bool> busy{false};
    OfflineShadowVolumes volumes = world.volumes();
    // Wraps the usual check so that it blocks while busy is set. During the set-up the flag is
    // false, so the first listing passes through unhindered.
    volumes.isVolumeRoot = [inner = volumes.isVolumeRoot, &busy, opened](const std::string& mountPoint) {
        if (busy) opened.wait();
        return inner(mountPoint);
    };
    auto shadow = OfflineDiskShadow::create(world.dir.path() / "OfflineDisks", volumes);
    XMPSidecarRedirect::setSidecarURLOverride([shadow](const fs::path& url) { return shadow->sidecarURLOverride(url, true); });
    XMPSidecarRedirect::setSidecarWritten([shadow](const fs::path& url) { shadow->sidecarWritten(url); });
    shadow->recordListing(mp + "/2024", {{false, image}});
    shadow->waitUntilIdle();
    world.setMounted({});
    ASSERT_TRUE(shadow->volumeDidDisappear(mp));

    // Set before start, so that the reading of the indexes is sure to run into the gate.
    busy = true;
    shadow->start();  // its reading of the indexes holds the queue until `opened`
    ASSERT_TRUE(XMPWriter::writeSidecarText(sidecarText("2024-01-02T10:00:00Z", "5"), image));
    // From the moment the sidecar is written, while the shadow's queue is still busy, the quit
    // knows to wait for the record.
    const auto waitedFor = platform::PendingWrites::shared().finish(std::chrono::steady_clock::now());
    // A deadline of now makes finish return at once with the names of the writes still open. The
    // edit must be among them although its record cannot have been made yet.
    EXPECT_NE(std::find(waitedFor.begin(), waitedFor.end(), "offline edit of IMG_1.CR2"), waitedFor.end());
    // The gate is opened from another thread because this one goes on to wait in finish. The
    // thirty seconds are an upper limit, not a delay: finish returns once the writes are done.
    std::thread disk([&opener] { opener.set_value(); });
    const auto unfinished = platform::PendingWrites::shared().finish(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    disk.join();
    // Saves the index now instead of after the usual two seconds, as a quit cannot wait for the
    // timer.
    shadow->flushPendingSaves();
    EXPECT_TRUE(unfinished.empty());
    const auto saved = OfflineShadowIndex::decode(
        test::readFile(world.dir.path() / "OfflineDisks" / "AAAA-BBBB" / "index.json"));
    ASSERT_TRUE(saved);
    // Pending edits are kept as paths relative to the volume, so they do not depend on where it is
    // mounted.
    EXPECT_EQ(saved->pendingOfflineEdits, std::vector<std::string>{"2024/IMG_1.CR2"});
    settle(*shadow);
}

// IMG_1.CR2 and IMG_1.JPG would both lead to IMG_1.xmp. The raw file keeps that name and the JPEG
// gets its extension added, IMG_1.JPG.xmp. IMG_2.JPG has no twin and so keeps the short form.
TEST(OfflineDiskShadowTests, ShadowSidecarNamesKeepTwinsApart) {
    ShadowWorld world;
    const std::string mp = world.volume("Cards");
    for (auto name : {"IMG_1.CR2", "IMG_1.JPG", "IMG_2.JPG"}) test::writeFile(mp + "/" + name, "x");
    world.setMounted({mp});
    auto shadow = world.makeShadow();
    shadow->recordListing(mp, {{false, mp + "/IMG_1.CR2"}, {false, mp + "/IMG_1.JPG"}, {false, mp + "/IMG_2.JPG"}});
    shadow->waitUntilIdle();
    const std::string key = shadow->volumeKey(mp);
    // Without a UUID and a fingerprint the key is made from the volume's name alone.
    EXPECT_EQ(key, "name-Cards");
    EXPECT_EQ(shadow->shadowSidecarName(key, "", mp + "/IMG_1.JPG"), "IMG_1.JPG.xmp");
    EXPECT_EQ(shadow->shadowSidecarName(key, "", mp + "/IMG_1.CR2"), "IMG_1.xmp");
    EXPECT_EQ(shadow->shadowSidecarName(key, "", mp + "/IMG_2.JPG"), "IMG_2.xmp");
}

// The key becomes a folder name below the shadow's root, so it must differ between disks and must
// not contain steps out of that folder. A well-formed UUID is used as it is; otherwise the name is
// used, with a suffix that changes with the fingerprint.
TEST(OfflineDiskShadowTests, VolumeKeysNeverCollideOrEscapeTheRoot) {
    ShadowWorld world;
    auto shadow = world.makeShadow();
    const std::string a = world.volume("Backup");
    world.fingerprints[a] = "exfat:1000";
    const std::string keyA = shadow->volumeKey(a);
    world.fingerprints[a] = "exfat:2000";  // another disk with the same name
    EXPECT_NE(keyA, shadow->volumeKey(a));
    EXPECT_TRUE(keyA.starts_with("name-Backup-"));
    // Used as a folder name, this UUID would lead out of the root. It is rejected, and the key is
    // built from the name instead.
    world.uuids["Backup"] = "../../etc";
    EXPECT_TRUE(shadow->volumeKey(a).starts_with("name-Backup"));
    world.uuids["Backup"] = "5d3f1c2a-0b7e-4c1e-9a55-3f2b1c0d9e8f";
    EXPECT_EQ(shadow->volumeKey(a), "5d3f1c2a-0b7e-4c1e-9a55-3f2b1c0d9e8f");
}

// The file is valid JSON but lacks what an index needs, so it does not decode. It is renamed with
// its bytes unchanged, so that a later save under the usual name cannot destroy it.
TEST(OfflineDiskShadowTests, UndecodableIndexIsSetAsideNotOverwritten) {
    ShadowWorld world;
    const fs::path folder = world.dir.path() / "OfflineDisks" / "ABCD";
    test::writeFile(folder / "index.json", "{\"volumeUUID\":\"ABCD\"}");
    auto shadow = world.makeShadow();
    shadow->start();
    settle(*shadow);
    EXPECT_FALSE(fs::exists(folder / "index.json"));
    EXPECT_EQ(test::readFile(folder / "index.json.bad"), "{\"volumeUUID\":\"ABCD\"}");
    EXPECT_FALSE(shadow->index("ABCD"));
}

// The favourites' folders on a mounted volume, as the background walk records them.
class ShadowWalkTest : public ::testing::Test {
protected:
    // The volume is mounted before the shadow is made, so each test starts with a volume that can
    // be walked and an index still without folders.
    ShadowWalkTest() {
        world.uuids["Archive"] = "AAAA-BBBB";
        mp = world.volume("Archive");
        world.setMounted({mp});
        shadow = world.makeShadow();
    }
    // Folder keys recorded so far.
    std::vector<std::string> recordedFolders() {
        // Waits for the queue first, so that the folders of the stretch just walked are counted.
        shadow->waitUntilIdle();
        std::vector<std::string> keys;
        if (const auto index = shadow->index("AAAA-BBBB"))
            for (const auto& [key, folder] : index->folders) keys.push_back(key);
        return keys;
    }
    // Lets the walk's pauses run out until nothing more is recorded.
    void walkToTheEnd() {
        // Four seconds in small steps, not in one leap, so that a pause that begins after one step
        // can run out in a later one.
        for (int i = 0; i < 40; ++i) clock.advance(0.1);
    }
    // `count` folders below `parent`, named f00, f01, …, each with one image.
    void makeFolders(const fs::path& parent, int count) {
        for (int i = 0; i < count; ++i) {
            // The leading zero makes the order by name the same as the order by number, which the
            // comparison of the recorded keys relies on.
            const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
            test::writeFile(parent / name / "x.jpg", "jpeg");
        }
    }

    // Declared first, so the manual clock is in place before the shadow is created and is still
    // there when the shadow is destroyed.
    test::ManualClockScope clock;
    ShadowWorld world;
    std::string mp;
    std::shared_ptr<OfflineDiskShadow> shadow;
};

// There are 26 folders to record: Photos, Many and its 24 children. Twenty fall into the first
// stretch and six follow after the pause.
TEST_F(ShadowWalkTest, RecordsEveryFolderOfTheFavouritesOnAVolumeAcrossItsPauses) {
    const fs::path photos = fs::path(mp) / "Photos";
    test::writeFile(photos / "a.jpg", "jpeg");
    test::writeFile(photos / ".hidden.jpg", "jpeg");
    test::writeFile(photos / "notes.txt", "text");
    test::writeFile(photos / ".Trashes" / "old.jpg", "jpeg");
    makeFolders(photos / "Many", 24);  // more than one stretch of 20 folders
    fs::create_directory_symlink(photos / "Many", photos / "link");
    const fs::path local = world.dir.path() / "Pictures";  // on the start-up disk
    test::writeFile(local / "c.jpg", "jpeg");

    // The local folder comes first but lies on no volume. It is not recorded and takes none of the
    // first twenty places.
    shadow->trackFolders({local, photos});
    platform::MainQueue::drain();
    EXPECT_EQ(recordedFolders().size(), 20u);  // the first stretch, then a pause
    walkToTheEnd();

    const auto index = shadow->index("AAAA-BBBB");
    ASSERT_TRUE(index);
    std::vector<std::string> expected{"Photos", "Photos/Many"};
    for (int i = 0; i < 24; ++i) expected.push_back("Photos/Many/" + std::string(i < 10 ? "f0" : "f") + std::to_string(i));
    EXPECT_EQ(recordedFolders(), expected);
    const auto& top = index->folders.at("Photos");
    EXPECT_EQ(top.subfolders, (std::vector<std::string>{"Many"}));  // no hidden folder, no link
    ASSERT_EQ(top.files.size(), 1u);
    // The hidden picture and the text file are left out, so a.jpg is the one file listed.
    EXPECT_EQ(top.files[0].name, "a.jpg");
    EXPECT_EQ(index->folders.at("Photos/Many/f07").files.at(0).name, "x.jpg");
    EXPECT_EQ(index->mountPoint, mp);
}

// First has 31 folders with itself, of which 20 are recorded before the pause. Second adds 3,
// which makes 23, and the first stretch of Third brings the total to 43. The rest of First and of
// Third must never appear.
TEST_F(ShadowWalkTest, ANewerWalkOrAnUnpluggedVolumeEndsTheWalkInProgress) {
    const fs::path first = fs::path(mp) / "First";
    const fs::path second = fs::path(mp) / "Second";
    makeFolders(first, 30);
    makeFolders(second, 2);

    shadow->trackFolders({first});
    platform::MainQueue::drain();
    ASSERT_EQ(recordedFolders().size(), 20u);
    // Called during the pause of the first walk. The new list takes its place, and the eleven
    // folders left in First are dropped.
    shadow->trackFolders({second});
    walkToTheEnd();
    const auto recorded = recordedFolders();
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const std::string& k) { return k.starts_with("First"); }), 20);
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const std::string& k) { return k.starts_with("Second"); }), 3);

    const fs::path third = fs::path(mp) / "Third";
    makeFolders(third, 30);
    shadow->trackFolders({third});
    platform::MainQueue::drain();
    ASSERT_EQ(recordedFolders().size(), 43u);
    // Unplugged during the pause. The walk has to check the volume again before it goes on: the
    // folders still exist on disk here, so reading them would succeed.
    world.setMounted({});
    walkToTheEnd();
    EXPECT_EQ(recordedFolders().size(), 43u);
}

// What happens to the sidecar on the disk while the volume counts as unplugged. The last value
// leaves the file alone and makes writing back to it fail.
enum class DiskChange { none, deleted, newerDated, undated, notUTF8, readOnly };

struct ReconcileCase {
    const char* label;
    DiskChange change;
    const char* expectedDisk;  // "shadow", "disk" or "none"
    std::size_t conflictCopies;
    // True where the edit could not be written back and has to wait for another try.
    bool pendingAfter;
    bool keptInHistory;  // the offline edit lost and is kept as an edit-history version
    bool syncNoted;      // the disk's sidecar was rewritten, so sync hears of it
    int reconciled;      // as the log line counts them
    int conflicts;
};

// The log written since `start` (a size of the log file).
std::string logSince(std::uintmax_t start) {
    // The logger holds lines back in memory; without the flush the newest ones would be missing
    // from the file.
    BufferedLogger::shared().flushNow();
    const std::string all = test::readFile(FileLogger::shared().logFileURL());
    // A file that has not grown beyond start gives an empty text, where substr would throw for a
    // start past the end.
    return all.size() > start ? all.substr(start) : std::string();
}

std::uintmax_t logSize() {
    BufferedLogger::shared().flushNow();
    std::error_code ignored;
    // A log file that does not exist yet counts as size 0, so that logSince then returns all that
    // is written later.
    const auto size = fs::file_size(FileLogger::shared().logFileURL(), ignored);
    return ignored ? 0 : size;
}

class OfflineReconcileTests : public ::testing::TestWithParam<ReconcileCase> {};

// Each row runs the same story: the volume is listed with a sidecar dated 1 January, unplugged,
// and edited offline with a date of 2 January. The disk's copy is then changed as the row says,
// and the volume comes back. The checks cover the file on the disk, the conflict copies, the
// pending list, the hooks and the log.
TEST_P(OfflineReconcileTests, PendingEditMeetsTheDisk) {
    const ReconcileCase c = GetParam();
    ShadowWorld world;
    world.uuids["Archive"] = "AAAA-BBBB";
    const std::string mp = world.volume("Archive");
    const fs::path image = mp + "/2024/IMG_1.CR2";
    const fs::path diskSidecar = mp + "/2024/IMG_1.xmp";
    test::writeFile(image, "raw");
    test::writeFile(diskSidecar, sidecarText("2024-01-01T10:00:00Z", "1"));
    world.setMounted({mp});
    auto shadow = world.makeShadow();
    // What the launch installs: the edit history and library sync's notice.
    std::vector<fs::path> history;
    std::vector<fs::path> syncNotes;
    OfflineShadowHooks hooks;
    hooks.recordHistory = [&](const fs::path& url, Date, const RawDevelopClipboard::Payload&) { history.push_back(url); };
    hooks.noteSidecarChangeForSync = [&](const fs::path& url) {
        // The sync hook has to run on the main thread. This is why the test settles, which drains
        // the main queue, before it looks at the notes.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        syncNotes.push_back(url);
    };
    shadow->setHooks(std::move(hooks));
    int reconciledNotices = 0;
    // Ends the observation together with the test, as the callback writes to a local counter.
    const platform::ScopedObservation observation(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(OfflineDiskShadow::didReconcileNotification, nullptr,
                                                                  [&](const platform::Notification&) { ++reconciledNotices; }));
    // Recorded while the disk still has its first sidecar. The copy taken now is the baseline that
    // tells later whether the disk's version was changed in the meantime.
    shadow->recordListing(mp + "/2024", {{false, image}});
    shadow->waitUntilIdle();

    world.setMounted({});
    ASSERT_TRUE(shadow->volumeDidDisappear(mp));
    const std::string offlineText = sidecarText("2024-01-02T10:00:00Z", "5");
    ASSERT_TRUE(XMPWriter::writeSidecarText(offlineText, image));
    // A second write to the same image must not add a second pending entry, although it does send
    // a second notice to sync.
    ASSERT_TRUE(XMPWriter::writeSidecarText(offlineText, image));  // one pending entry only
    settle(*shadow);
    EXPECT_EQ(shadow->index("AAAA-BBBB")->pendingOfflineEdits, std::vector<std::string>{"2024/IMG_1.CR2"});
    EXPECT_EQ(test::readFile(diskSidecar), sidecarText("2024-01-01T10:00:00Z", "1"));  // disk untouched

    // Read before the change, so that rows which leave the file alone expect its old text.
    std::string diskText = test::readFile(diskSidecar);
    switch (c.change) {
    case DiskChange::none: break;
    case DiskChange::deleted: fs::remove(diskSidecar); break;
    case DiskChange::newerDated: diskText = sidecarText("2024-01-03T10:00:00Z", "3"); break;
    case DiskChange::undated: diskText = sidecarText("", "3"); break;
    case DiskChange::notUTF8: diskText = std::string("<x:xmpmeta caf\xE9/>"); break;
    case DiskChange::readOnly: XMPWriteGuard::setReadOnlyRoots({mp}); break;
    }
    // Just the three rows with new content write the file. Writing it for the deleted row would
    // bring the sidecar back and undo the case.
    if (c.change != DiskChange::none && c.change != DiskChange::deleted && c.change != DiskChange::readOnly)
        test::writeFile(diskSidecar, diskText);

    EXPECT_EQ(syncNotes, std::vector<fs::path>(2, image));  // the offline edits themselves
    // Forgets the notices of the two offline writes, so that the check at the end sees those of
    // the reconciliation alone.
    syncNotes.clear();
    // Taken just before the volume returns, so the search below does not find lines of earlier
    // rows.
    const auto logStart = logSize();

    world.setMounted({mp});
    EXPECT_EQ(shadow->volumeDidReappear(mp), std::nullopt);
    bool completed = false;
    shadow->scheduleReconcile(mp, [&] { completed = true; });
    settle(*shadow);
    EXPECT_TRUE(completed);

    const std::string expected = std::string(c.expectedDisk) == "shadow" ? offlineText : diskText;
    if (std::string(c.expectedDisk) == "none")
        EXPECT_FALSE(fs::exists(diskSidecar));
    else
        EXPECT_EQ(test::readFile(diskSidecar), expected);
    EXPECT_EQ(conflictCopies(image.parent_path()).size(), c.conflictCopies);
    EXPECT_EQ(shadow->index("AAAA-BBBB")->pendingOfflineEdits.empty(), !c.pendingAfter);
    const fs::path shadowCopy = world.dir.path() / "OfflineDisks" / "AAAA-BBBB" / "sidecars" / "2024" / "IMG_1.xmp";
    if (c.pendingAfter) {
        // While the edit is still pending, the shadow's copy must keep the offline text, as it is
        // what another try would write.
        EXPECT_EQ(test::readFile(shadowCopy), offlineText);
    }
    EXPECT_EQ(history, c.keptInHistory ? std::vector<fs::path>{image} : std::vector<fs::path>{});
    EXPECT_EQ(syncNotes, c.syncNoted ? std::vector<fs::path>{image} : std::vector<fs::path>{});
    // For the undated row this reads "reconciled 1 sidecars" with 1 conflict. The one pending edit
    // is expected in each row, also where the list is empty afterwards, so it is the number found
    // at the start.
    const std::string counts = "reconciled " + std::to_string(c.reconciled) + " sidecars on " + mp + " (" +
                               std::to_string(c.conflicts) + " conflicts, 1 offline edits pending)";
    EXPECT_NE(logSince(logStart).find(counts), std::string::npos) << logSince(logStart);
    // Posted only when something was written back or kept aside.
    EXPECT_EQ(reconciledNotices, c.reconciled + c.conflicts > 0 ? 1 : 0);
}

// An unchanged or deleted disk copy takes the offline edit without a conflict. If the disk changed
// too, the dates decide: 3 January beats the offline 2 January, while an undated copy loses. A
// copy that is not UTF-8 stays on the disk. In these three cases the losing side is kept as a
// conflict copy. A refused write leaves the disk as it was and the edit pending, which is no
// conflict.
INSTANTIATE_TEST_SUITE_P(
    Table, OfflineReconcileTests,
    ::testing::Values(ReconcileCase{"baselineUnchanged", DiskChange::none, "shadow", 0, false, false, true, 1, 0},
                      ReconcileCase{"diskCopyDeleted", DiskChange::deleted, "shadow", 0, false, false, true, 1, 0},
                      ReconcileCase{"diskNewer", DiskChange::newerDated, "disk", 1, false, true, false, 0, 1},
                      ReconcileCase{"diskWithoutModifyDate", DiskChange::undated, "shadow", 1, false, false, true, 1, 1},
                      ReconcileCase{"diskNotUTF8", DiskChange::notUTF8, "disk", 1, false, true, false, 0, 1},
                      ReconcileCase{"writeBackRefused", DiskChange::readOnly, "disk", 0, true, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vt
