// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Notifications/ApplicationNotifications.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <chrono>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt;
using platform::MainQueue;
using test::names;
namespace fs = std::filesystem;

namespace {

using FolderScanTest = test::FolderModelTest;

// A tree with one of each kind of entry the listing tells apart.
fs::path makeMixedTree(const fs::path& root) {
    // Every file holds just "x", so the expected tallies below come from names and entry types,
    // not from decodable content. The mix covers upper and lower case extensions, hidden files and
    // folders at two depths, and two package folders with an image inside each.
    for (const char* file : {"a.jpg", "c.CR2", "d.xmp", "e.XMP", "f.acr", "notes.txt", ".hidden.jpg",
                             ".hiddenDir/h.jpg", "sub/x.jpg", "sub/x.xmp", "sub/deeper/z.png", "sub/.cache/q.jpg",
                             "Library.photoslibrary/originals/y.jpg", "Previews.LRDATA/p.jpg"})
        test::writeFile(root / file, "x");
    // The three links differ in target: an existing image, nothing, and a folder. Both modes list
    // the first as an image of its own under its link name, and leave the other two out of the
    // items and the tally.
    fs::create_symlink(root / "a.jpg", root / "link.jpg");
    fs::create_symlink(root / "missing.jpg", root / "dangling.jpg");
    fs::create_symlink(root / "sub", root / "linkToSub");
    ::mkfifo((root / "pipe").c_str(), 0600);
    return root;
}

}  // namespace

// Pins the order of the tally's fields, which the braced tallies in the tests below rely on:
// images, folders, sidecars, other files.
TEST(ScanTallyTest, SummaryTextNamesTheFourCounts) {
    EXPECT_EQ((FolderManager::ScanTally{12, 3, 5, 2}.summaryText()), "12 images, 3 folders, 5 sidecars, 2 other files");
}

TEST_F(FolderScanTest, ListingCountsEveryKindOfEntryInBothModes) {
    const fs::path root = makeMixedTree(dir / "tree");
    // The tree has no a.xmp, yet this says a.jpg has a sidecar; x.jpg does have x.xmp beside it,
    // yet gets false. The flag checked below can therefore come just from this callback, not from
    // what lies on the disk.
    const auto hasSidecar = [](const fs::path& url) { return url.filename() == "a.jpg"; };

    struct Case {
        bool recursive;
        FolderManager::ScanTally tally;
        std::vector<std::string> items;  // in listing order, sorted here
    };
    // Worked through for the folder alone: a.jpg, c.CR2 and link.jpg make 3 images, sub is the 1
    // folder, d.xmp, e.XMP and f.acr are the 3 sidecars, and notes.txt is the 1 other file. The
    // subtree adds x.jpg and z.png for 5 images, x.xmp for 4 sidecars, and deeper plus the two
    // packages for 4 folders. Hidden folders add nothing in either mode.
    const Case cases[] = {
        // Alone: hidden entries, packages, dangling links, links to folders and the pipe are
        // neither listed nor counted; the subfolder is an item.
        {false, {3, 1, 3, 1}, {"a.jpg", "c.CR2", "link.jpg", "sub"}},
        // Subtree: images only; every folder counted, packages once and not entered.
        {true, {5, 4, 4, 1}, {"a.jpg", "c.CR2", "link.jpg", "x.jpg", "z.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recursive ? "subtree" : "folder alone");
        FolderManager::ScanTally tally;
        auto listing = c.recursive ? FolderManager::listDirectoryRecursive(root, tally, hasSidecar)
                                   : FolderManager::listDirectory(root, tally, hasSidecar);
        ASSERT_TRUE(listing.ok());
        EXPECT_EQ(tally, c.tally) << tally.summaryText();
        auto listed = names(*listing);
        // Sorting both sides' order away keeps this a check of which entries are listed; the order
        // shown to the user is checked through the model in a later test.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.items);
        for (const auto& item : *listing) {
            if (!item.isImage()) continue;
            const ImageFile& image = *item.imageFile();
            // An image reached through link.jpg must carry a path that resolves, which is why the
            // dangling link may not appear among the items.
            EXPECT_TRUE(fs::exists(image.url())) << image.url();
            EXPECT_EQ(image.hasXMPSidecar, image.url().filename() == "a.jpg");
            // Listing sets the sidecar flag but leaves the metadata itself unread, even for a.jpg,
            // whose flag is true.
            EXPECT_FALSE(image.xmpMetadata.has_value());
        }
        // Listed again, every item keeps its identifier: what the grid keys by it (the
        // selection) survives the rescan that follows a sidecar write.
        FolderManager::ScanTally again;
        auto relisted = c.recursive ? FolderManager::listDirectoryRecursive(root, again, hasSidecar)
                                    : FolderManager::listDirectory(root, again, hasSidecar);
        ASSERT_TRUE(relisted.ok());
        std::set<std::string> ids, relistedIDs;
        for (const auto& item : *listing) ids.insert(item.id());
        for (const auto& item : *relisted) relistedIDs.insert(item.id());
        // A set swallows duplicates, so this size check proves the identifiers are distinct within
        // one listing. Without it, two listings that both gave several items the same identifier
        // would still compare equal on the next line.
        EXPECT_EQ(ids.size(), listing->size());
        EXPECT_EQ(relistedIDs, ids);
    }
}

TEST_F(FolderScanTest, ListingRemovesSidecarTemporariesAKilledWriterLeftBehind) {
    const fs::path top = makeFolder("Killed", {"a.jpg", "a.xmp", "day/"});
    const auto old = std::chrono::system_clock::now() - std::chrono::minutes(2);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    // A name qualifies for removal when it is a dot, a sidecar name in either case, ".tmp-" and
    // eight lowercase hex digits, and the file is old enough. The last three rows each break one
    // part of that pattern: notes.txt is no sidecar, 0123ABCD is uppercase, and 0123abc has seven
    // digits. They stay although they are two minutes old.
    const Case cases[] = {
        {".a.xmp.tmp-0123abcd", true, true},
        {".b.XMP.tmp-89ef4567", true, true},
        {".a.xmp.tmp-fedc3210", false, false},  // a writer may still be at it
        {".notes.txt.tmp-0123abcd", true, false},
        {".a.xmp.tmp-0123ABCD", true, false},
        {".a.xmp.tmp-0123abc", true, false},
    };
    // The flat listing sweeps the folder; the listing with subfolders sweeps each folder it reads.
    using ListingFunction = FolderManager::Listing (*)(const fs::path&, FolderManager::ScanTally&, const FolderManager::SidecarTest&);
    // Each listing function is paired with the folder that gets the leftovers, while both are
    // called on the top folder. Planting them in day for the recursive one proves that the sweep
    // reaches folders below the one asked for.
    const std::pair<ListingFunction, fs::path> listings[] = {{&FolderManager::listDirectory, top},
                                                             {&FolderManager::listDirectoryRecursive, top / "day"}};
    for (const auto& [list, folder] : listings) {
        for (const Case& c : cases) {
            test::writeFile(folder / c.name, "<x:xmpmeta");
            if (c.old) test::setModificationDate(folder / c.name, old);
        }
        FolderManager::ScanTally tally;
        // The callback is null here: a listing must succeed without a sidecar test.
        ASSERT_TRUE(list(top, tally, nullptr).ok());
        for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << folder << " " << c.name;
    }
    // The finished sidecar shares its name with the leftovers planted beside it and has to outlive
    // both sweeps.
    EXPECT_TRUE(fs::exists(top / "a.xmp"));
}

TEST_F(FolderScanTest, AScanPublishesTheSortedListingThenRunsTheFollowUpsInOrder) {
    const auto folder = makeFolder("Shoot", {"b.jpg", "a.jpg", "c.jpg", "d.jpg", "e.jpg", "f.png", "raw/", "a.xmp"});
    // Appending an empty component gives the mapped path a trailing separator, while the folder is
    // opened without one. The two spellings mean the same folder.
    model->folders().set({MappedFolder{UUID::random(), folder / "", false, true}});
    int scanIDs = 0;
    // Subscribing does not deliver the current value, so the count starts at zero and a single
    // scan must bring it to exactly 1.
    auto counting = model->scanID().subscribe([&](const UUID&) { ++scanIDs; });

    open(folder);

    // Folders come first, then images by name. The sidecar a.xmp is not an item, but it does show
    // up in the tally below as {6, 1, 1, 0}.
    EXPECT_EQ(names(model->currentItems().get()),
              (std::vector<std::string>{"raw", "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.png"}));
    EXPECT_EQ(model->allImages()->size(), 6u);
    EXPECT_EQ(names(model->filteredItems().get()), names(model->currentItems().get()));
    EXPECT_EQ(model->scanTally().get(), (FolderManager::ScanTally{6, 1, 1, 0}));
    EXPECT_FALSE(model->isScanning().get());
    EXPECT_FALSE(model->scanFailure()->has_value());
    EXPECT_EQ(scanIDs, 1);
    // Two images of the same folder have different values here, so folderID must not be used to
    // group images by folder.
    EXPECT_NE(model->allImages().get()[0].folderID(), model->allImages().get()[1].folderID());

    // The whole list is compared, so an extra, missing or reordered call fails the test. Mind the
    // two counts: recordListing gets 7, the six images plus the folder raw, whereas
    // enrollBrowsedFolder, scheduleFolder and warmTextures get 6, the images without it.
    EXPECT_EQ(calls, (std::vector<std::string>{
                                                "setPriorityDirectory Shoot",
                                                "cancelQueuedPrefetch",
                                                "scheduleFolderPreviewCrawl Shoot 1 60",
                                                "recordListing Shoot 7",
                                                "noteFolderOpened Shoot",
                                                "enrollBrowsedFolder Shoot 6",
                                                "refreshFavoritePreview Shoot force",
                                                "generateGridLevelNow 4",
                                                "scheduleFolder Shoot 6",
                                                "warmTextures Shoot 6",
                                            }));
    // The watched paths are recorded under this mutex, so it has to be held while they are read.
    // There is one watch per image in listing order, and none for raw or a.xmp.
    std::lock_guard guard(offMainMutex);
    ASSERT_EQ(sidecarWatches.size(), 6u);
    EXPECT_EQ(sidecarWatches.front().filename(), "a.jpg");
    EXPECT_EQ(sidecarWatches.back().filename(), "f.png");
}

TEST_F(FolderScanTest, TheModeIsTheOneOfTheRequestAndASubtreeListingIsNotRecordedAsTheFolder) {
    const auto folder = makeFolder("Trip", {"a.jpg", "day1/b.jpg", "day2/c.jpg"});
    {
        // The gate holds the scan back, so the option below changes after the request was made but
        // before the folder is read. Without it the listing might already be finished by then, and
        // the test would prove nothing.
        ScanGate gate(*model);
        model->navigateTo(folder);
        model->includeSubfolders().set(true);  // after the request: this scan stays flat
        gate.release();
        MainQueue::drain();
    }
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"day1", "day2", "a.jpg"}));
    // The 3 is day1, day2 and a.jpg. The listing is still flat after the drain, which also shows
    // that setting the option does not start a scan of its own.
    EXPECT_EQ(callsTo("recordListing"), (std::vector<std::string>{"recordListing Trip 3"}));

    calls.clear();
    model->refreshCurrentDirectory();
    MainQueue::drain();
    // With subfolders included, day1 and day2 are no longer items, but the tally still counts
    // them: three images, two folders.
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(model->scanTally().get(), (FolderManager::ScanTally{3, 2, 0, 0}));
    EXPECT_TRUE(callsTo("recordListing").empty());
    // The folder still counts as opened in this mode; of the two calls checked here, just the
    // recording of the listing is skipped.
    EXPECT_EQ(callsTo("noteFolderOpened"), (std::vector<std::string>{"noteFolderOpened Trip"}));
}

TEST_F(FolderScanTest, ABurstOfRequestsDuringAScanGivesOneMoreScan) {
    const auto folder = makeFolder("Busy", {"a.jpg"});
    int scanIDs = 0;
    auto counting = model->scanID().subscribe([&](const UUID&) { ++scanIDs; });
    ScanGate gate(*model);
    model->navigateTo(folder);
    // Three refreshes arrive while the first scan is held. They merge into one pending request, so
    // the counter ends at 1 + 1 = 2 instead of 1 + 3 = 4.
    for (int i = 0; i < 3; ++i) model->refreshCurrentDirectory();
    // The counter goes up when a scan is started, not when it ends: it reads 1 here although the
    // gate is still closed.
    EXPECT_EQ(model->scanCounter(), 1);
    EXPECT_TRUE(model->isScanning().get());
    gate.release();
    MainQueue::drain();
    EXPECT_EQ(model->scanCounter(), 2);
    // A plain refresh publishes again even though the folder is unchanged. That differs from the
    // rescan after an activation, tested further down, which stays silent when it finds the same
    // listing.
    EXPECT_EQ(scanIDs, 2);
    EXPECT_FALSE(model->isScanning().get());
}

// A launch opens its folder and, while the listing runs, becomes active: the folder is
// listed once, and its follow-up work runs once, when nothing changed in it. A file created
// after the listing began still shows, through one more scan.
TEST_F(FolderScanTest, ARefreshForAChangeDuringTheScanRescansOnlyWhenTheFolderChanged) {
    const auto activate = [] {
        platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
    };
    for (const bool fileArrives : {false, true}) {
        SCOPED_TRACE(fileArrives ? "a file arrives during the scan" : "nothing changes");
        const auto folder = makeFolder(fileArrives ? "Arriving" : "Quiet", {"a.jpg", "b.jpg"});
        // Last changed long before: its times cannot hide a change made while it is listed.
        test::setModificationDate(folder, platform::Clock::current().now() - std::chrono::hours(1));
        // Both rounds share one model, so the counter is compared with its value at the start of
        // the round.
        const std::int64_t scansBefore = model->scanCounter();
        std::vector<std::vector<std::string>> published;
        auto publishing =
            model->currentItems().subscribe([&](const auto& items) { published.push_back(names(items)); });
        std::promise<void> listed;
        {
            ScanGate gate(*model);
            model->navigateTo(folder);
            // This block queues up behind the held scan. When it runs, the listing has been read,
            // but its result still waits for the main queue, which this thread has not drained.
            // That is the exact window in which the new file has to arrive: any earlier and the
            // first listing would already contain it.
            model->scanQueue()->async([&] { listed.set_value(); });
            activate();
            MainQueue::runPending();  // the activation asks for a scan while the first one waits
            gate.release();
            listed.get_future().wait();  // the listing is made; the model has not seen it yet
            if (fileArrives) test::writeFile(folder / "c.jpg", "x");
            MainQueue::drain();
        }
        if (fileArrives) {
            EXPECT_EQ(model->scanCounter(), scansBefore + 2);
            EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"a.jpg", "b.jpg"},
                                                                        {"a.jpg", "b.jpg", "c.jpg"}}));
        } else {
            EXPECT_EQ(model->scanCounter(), scansBefore + 1);
            EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"a.jpg", "b.jpg"}}));
            // The calls are not cleared between rounds. The quiet round runs first, so the one
            // entry expected here is its own.
            EXPECT_EQ(callsTo("enrollBrowsedFolder"), (std::vector<std::string>{"enrollBrowsedFolder Quiet 2"}));
        }
        EXPECT_FALSE(model->isScanning().get());
    }
}

// A launch opens its folder twice: as a new favourite, then as the place to go, while the
// first listing runs or just after it was shown; then the program becomes active. The folder
// is listed and its follow-up work run once; a file created after the listing began still
// shows.
TEST_F(FolderScanTest, OpeningTheFolderOnShowAgainListsItOnceUnlessItChanged) {
    enum class Second { duringTheListing, afterItIsShown, afterAFileArrived };
    for (const Second second : {Second::duringTheListing, Second::afterItIsShown, Second::afterAFileArrived}) {
        const std::string name = second == Second::duringTheListing ? "During"
                                 : second == Second::afterItIsShown ? "After"
                                                                    : "Arrived";
        SCOPED_TRACE(name);
        const auto folder = makeFolder(name, {"a.jpg", "b.jpg"});
        // Written a second before the launch, as photos just copied from a card are.
        test::setModificationDate(folder, platform::Clock::current().now() - std::chrono::seconds(1));
        const std::int64_t scansBefore = model->scanCounter();
        // The model and its recorded calls live on through all three rounds; clearing them lets
        // the counts at the end of a round refer to that round alone.
        calls.clear();
        std::vector<std::vector<std::string>> published;
        auto publishing =
            model->currentItems().subscribe([&](const auto& items) { published.push_back(names(items)); });
        {
            ScanGate gate(*model);
            model->navigateTo(folder);
            // The second request comes while the first is still held, so it has to be recognised
            // as the same folder before there is any listing to compare with.
            if (second == Second::duringTheListing) model->navigateTo(folder);
            std::promise<void> listed;
            model->scanQueue()->async([&] { listed.set_value(); });
            // The release must come before the wait. The block that fulfils the promise sits
            // behind the held scan, so waiting first would hang the test.
            gate.release();
            listed.get_future().wait();
            if (second == Second::afterAFileArrived) {
                test::writeFile(folder / "c.jpg", "x");
                // The folder's date moves from about a second ago to half a second ago. It is
                // different from the date the listing saw, yet may still lie before the moment the
                // listing began, so asking merely whether the folder is newer than the scan could
                // miss the new file.
                test::setModificationDate(folder, platform::Clock::current().now() - std::chrono::milliseconds(500));
            }
            MainQueue::drain();
        }
        if (second != Second::duringTheListing) model->navigateTo(folder);
        // The launch's activation, once the listing is on show.
        platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
        MainQueue::drain();
        if (second == Second::afterAFileArrived) {
            EXPECT_EQ(model->scanCounter(), scansBefore + 2);
            EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"a.jpg", "b.jpg"},
                                                                        {"a.jpg", "b.jpg", "c.jpg"}}));
        } else {
            EXPECT_EQ(model->scanCounter(), scansBefore + 1);
            EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"a.jpg", "b.jpg"}}));
            EXPECT_EQ(callsTo("scheduleFolder"), (std::vector<std::string>{"scheduleFolder " + name + " 2"}));
            // In the sequence of a full scan this call comes before the listing is recorded.
            // Seeing it once shows that the repeated request did not even begin the work of an
            // opening, let alone repeat the follow-ups.
            EXPECT_EQ(callsTo("cancelQueuedPrefetch").size(), 1u);
        }
        EXPECT_FALSE(model->isScanning().get());
    }
}

// A change that leaves the folder as the browser shows it (a temporary file come and gone)
// is read, but publishes nothing and starts no follow-up work.
TEST_F(FolderScanTest, ARescanForAChangeThatFindsTheListingAsShownPublishesNothing) {
    const auto folder = makeFolder("Temp", {"a.jpg", "b.jpg"});
    test::setModificationDate(folder, platform::Clock::current().now() - std::chrono::hours(1));
    int scanIDs = 0;
    auto counting = model->scanID().subscribe([&](const UUID&) { ++scanIDs; });
    {
        ScanGate gate(*model);
        model->navigateTo(folder);
        // Posted while the scan is held and delivered by runPending, the activation leaves a
        // request pending. That request is what leads to the second scan once the first has ended.
        platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
        MainQueue::runPending();
        std::promise<void> listed;
        model->scanQueue()->async([&] { listed.set_value(); });
        gate.release();
        listed.get_future().wait();
        // Creating and removing an entry both update the folder's modification date, so the folder
        // counts as changed although its entries are the same as before.
        test::writeFile(folder / "notes.tmp", "x");
        fs::remove(folder / "notes.tmp");
        // Drops what navigation recorded at once. The follow-ups run in the drain below, so a
        // second round of them would still be seen.
        calls.clear();
        MainQueue::drain();
    }
    // Two scans but one scan identifier: the second listing was read, compared equal to the one on
    // show, and was not published.
    EXPECT_EQ(model->scanCounter(), 2);
    EXPECT_EQ(scanIDs, 1);
    EXPECT_EQ(callsTo("scheduleFolder"), (std::vector<std::string>{"scheduleFolder Temp 2"}));
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(model->isScanning().get());
}

TEST_F(FolderScanTest, AScanOvertakenByNavigationPublishesNothingAndStartsNoFollowUps) {
    const auto left = makeFolder("Left", {"old1.jpg", "old2.jpg"});
    const auto right = makeFolder("Right", {"new.jpg"});
    std::vector<bool> scanning;
    auto watching = model->isScanning().subscribe([&](bool value) { scanning.push_back(value); });
    std::vector<std::vector<std::string>> published;
    auto publishing = model->currentItems().subscribe([&](const auto& items) { published.push_back(names(items)); });
    {
        ScanGate gate(*model);
        model->navigateTo(left);
        model->refreshCurrentDirectory();  // a repeat of Left, pending
        model->navigateTo(right);
        // Calls made for Left on navigating to it are legitimate and are dropped here. Whatever
        // still names Left afterwards could just come from its overtaken scan.
        calls.clear();
        gate.release();
        MainQueue::drain();
    }
    // One publication in total: neither Left's files nor an empty list in between reaches the
    // subscriber.
    EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"new.jpg"}}));
    // The values are Left's start, Right's start and Right's end.
    EXPECT_EQ(scanning, (std::vector<bool>{true, true, false}));  // not cleared by Left's end
    EXPECT_EQ(model->scanCounter(), 2);                           // Left's repeat was dropped
    for (const auto& call : calls) EXPECT_EQ(call.find("Left"), std::string::npos) << call;
    EXPECT_EQ(callsTo("enrollBrowsedFolder"), (std::vector<std::string>{"enrollBrowsedFolder Right 1"}));
}

TEST_F(FolderScanTest, AFolderThatCannotBeListedIsReportedNotShownAsEmpty) {
    const auto readable = makeFolder("Readable", {"a.jpg"});
    const auto locked = makeFolder("Locked", {"b.jpg"});
    ::chmod(locked.c_str(), 0);
    struct Case {
        fs::path folder;
        FolderManager::ScanFailure::Reason reason;
    };
    // A path that leads through a regular file is reported in the same way as one that does not
    // exist.
    std::vector<Case> cases = {{dir / "Vanished", FolderManager::ScanFailure::Reason::notFound},
                               {readable / "a.jpg" / "below", FolderManager::ScanFailure::Reason::notFound}};
    // Root may read a folder whatever its permission bits say, so the locked case would not fail
    // when the tests run as root.
    if (::geteuid() != 0) cases.push_back({locked, FolderManager::ScanFailure::Reason::permissionDenied});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // Each case starts from a folder on show, so that the empty lists expected after the
        // failure prove that old items were removed.
        open(readable);
        ASSERT_EQ(model->currentItems()->size(), 1u);
        const UUID listingID = model->scanID().get();
        calls.clear();

        open(c.folder);
        ASSERT_TRUE(model->scanFailure()->has_value());
        EXPECT_EQ(model->scanFailure().get()->folder, c.folder);
        EXPECT_EQ(model->scanFailure().get()->reason, c.reason);
        EXPECT_FALSE(model->scanFailure().get()->message.empty());
        EXPECT_TRUE(model->currentItems()->empty());
        EXPECT_TRUE(model->allImages()->empty());
        EXPECT_TRUE(model->filteredItems()->empty());
        EXPECT_EQ(model->scanTally().get(), FolderManager::ScanTally{});
        EXPECT_EQ(model->scanID().get(), listingID);  // no listing was published
        EXPECT_FALSE(model->isScanning().get());
        // These are the services that follow a successful listing. The calls made on navigation
        // itself are left out of the list, since they may run before the failure is known.
        for (const char* service : {"recordListing", "noteFolderOpened", "enrollBrowsedFolder", "scheduleFolder",
                                    "generateGridLevelNow", "warmTextures"})
            EXPECT_TRUE(callsTo(service).empty()) << service;
    }
    ::chmod(locked.c_str(), 0700);

    // The next listing clears the report.
    open(readable);
    EXPECT_FALSE(model->scanFailure()->has_value());
}

// Opening a file goes past the scan: the model shows one item, selects it, starts no folder watch
// and leaves the navigation history as it was.
TEST_F(FolderScanTest, AnExistingFileIsShownAloneAndSelectedWithoutAScan) {
    const auto folder = makeFolder("Single", {"photo.jpg", "other.jpg"});
    const auto before = makeFolder("Before", {"x.jpg"});
    open(before);
    calls.clear();

    open(folder / "photo.jpg");
    EXPECT_EQ(model->currentDirectory().get(), folder / "photo.jpg");
    EXPECT_FALSE(model->folderToSelect()->has_value());
    EXPECT_EQ(names(model->currentItems().get()), (std::vector<std::string>{"photo.jpg"}));
    EXPECT_EQ(names(model->filteredItems().get()), (std::vector<std::string>{"photo.jpg"}));
    EXPECT_EQ(selection->selectedImageURL().get(), folder / "photo.jpg");
    EXPECT_EQ(model->scanCounter(), 1);  // only Before's
    EXPECT_FALSE(model->isMonitoringDirectory());
    EXPECT_EQ(model->navigationHistory(), (std::vector<fs::path>{before}));
    // The priority folder is the file's parent, Single. The file's sidecar is read directly, and
    // none of the calls that record or enrol a folder appear, because no folder was listed.
    EXPECT_EQ(calls, (std::vector<std::string>{"setPriorityDirectory Single", "cancelQueuedPrefetch",
                                               "sidecarMetadata photo.jpg", "warmTextures Single 1"}));
    std::lock_guard guard(offMainMutex);
    // Before's x.jpg may have been recorded too, so the last entry is the one to check.
    EXPECT_EQ(sidecarWatches.back(), folder / "photo.jpg");
}

TEST_F(FolderScanTest, ActivationRescansOnlyAFolderThatChanged) {
    // The manual clock has to be in place before the folder is opened, so that the pause between
    // batches passes just when the test advances it.
    test::ManualClockScope clock;
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) files.push_back("img" + std::to_string(i) + ".jpg");
    const auto folder = makeFolder("Active", files);
    open(folder);
    ASSERT_EQ(model->scanCounter(), 1);
    auto activate = [] {
        platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
        MainQueue::drain();
    };

    activate();  // nothing remembered yet: rescans, then checks the 30 images in two batches
    EXPECT_EQ(model->scanCounter(), 2);
    {
        std::lock_guard guard(offMainMutex);
        // The first batch takes 25 of the 30 images; the other 5 wait for the pause to pass. No
        // drain follows the advance below, since advancing the clock also runs the work that falls
        // due.
        EXPECT_EQ(staleChecks.size(), 25u);
    }
    clock.advance(FolderManager::staleCheckPauseSeconds);
    {
        std::lock_guard guard(offMainMutex);
        EXPECT_EQ(staleChecks.size(), 30u);
    }

    activate();  // same date, same entries
    EXPECT_EQ(model->scanCounter(), 2);

    test::writeFile(folder / ".hidden", "x");  // not listed, but the folder did change
    activate();
    EXPECT_EQ(model->scanCounter(), 3);
}
