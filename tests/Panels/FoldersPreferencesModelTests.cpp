// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/FoldersPreferencesModel.h"

#include "Panels/PanelsTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/ApplicationNotifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Access = FolderLocationRow::Access;

// Stands for the security scope: a location can be opened when it exists and no denied
// folder contains it; a grant lifts the denial of everything inside the chosen folder.
struct FakeScope {
    // Guards the denied list and the counters, because canAccess runs on a concurrent queue while
    // the test thread calls grant and testsOf.
    std::mutex mutex;
    std::vector<fs::path> denied;
    std::map<fs::path, int> tests;
    test::Gate gate;

    // Compares path components, not characters, so "/a/bc" is not inside "/a/b". A folder counts
    // as inside itself, since all its components match.
    static bool inside(const fs::path& path, const fs::path& folder) {
        auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
        return f == folder.end();
    }
    bool canAccess(const fs::path& url) {
        // Passed before the lock is taken. A held location waiting with the mutex would also block
        // the tests of the other locations. It also means that a held test is counted only after
        // its release.
        gate.passThrough(url);
        std::lock_guard lock(mutex);
        ++tests[url];
        if (!fs::exists(url)) return false;
        for (const auto& d : denied)
            if (inside(url, d)) return false;
        return true;
    }
    void grant(const fs::path& folder) {
        std::lock_guard lock(mutex);
        // Removes denials at or below the granted folder; a denial on one of its parents stays in
        // force.
        std::erase_if(denied, [&](const fs::path& d) { return inside(d, folder); });
    }
    int testsOf(const fs::path& url) {
        std::lock_guard lock(mutex);
        return tests[url];
    }
};

// Holds the state behind the fake services, whose lambdas capture this fixture. The models are
// locals of the test bodies and so are gone before it. A test sets the denials, the last folder
// and the sandbox flag before it builds a model.
struct FoldersPreferencesModelTest : ::testing::Test {
    test::TempDir dir;
    FakeScope scope;
    platform::Published<std::vector<MappedFolder>> favourites;
    VTSecurityScope::BookmarkRecord lastFolder;
    bool sandboxed = true;
    std::optional<fs::path> chosen;  // what the open panel gives; nothing: cancelled
    // Each access request with its location and bookmark key, in the order of the calls.
    std::vector<std::pair<fs::path, std::optional<std::string>>> asked;
    int saves = 0;

    FoldersPreferencesModel::Services services() {
        FoldersPreferencesModel::Services s;
        s.loadLastFolder = [this] { return lastFolder; };
        s.canAccess = [this](const fs::path& url) { return scope.canAccess(url); };
        // Concurrent, so that one hanging access test does not keep the others from running.
        s.accessQueue = platform::DispatchQueue::concurrent("folders.test");
        s.isSandboxed = [this] { return sandboxed; };
        s.requestAccess = [this](const fs::path& url, const std::optional<std::string>& key) {
            asked.emplace_back(url, key);
            // The grant applies to the folder picked in the prompt, which may differ from the one
            // asked for. With nothing chosen the denials stay and the empty optional reports the
            // cancellation.
            if (chosen) scope.grant(*chosen);
            return chosen;
        };
        s.saveFavourites = [this] { ++saves; };
        s.applicationData = [this] { return dir / "data/Plumbrook"; };
        return s;
    }

    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }
    // Publishes a whole new list with fresh random IDs, so a folder that was there before also
    // gets a new ID.
    void setFavourites(const std::vector<fs::path>& urls) {
        std::vector<MappedFolder> list;
        for (const auto& url : urls) list.push_back(MappedFolder{UUID::random(), url});
        favourites.set(list);
    }
    static std::vector<Access> accessOf(const FoldersPreferencesModel& model) {
        std::vector<Access> out;
        for (const auto& row : model.favourites()) out.push_back(row.access);
        return out;
    }
};

TEST_F(FoldersPreferencesModelTest, NothingRememberedShowsNoneAndTheEmptyFavouritesNote) {
    sandboxed = false;
    FoldersPreferencesModel model(favourites, services());
    platform::MainQueue::drain();
    EXPECT_FALSE(model.lastFolder().has_value());
    EXPECT_TRUE(model.favourites().empty());
    EXPECT_EQ(model.applicationDataText(), (dir / "data/Plumbrook").string());
    // Nothing confines this build: the note speaks of paths, not of a sandbox or another copy.
    EXPECT_EQ(model.dataNote().rfind("Every folder above opens by its path", 0), 0u);
    for (const char* word : {"sandbox", "confined", "container", "copy"})
        EXPECT_EQ(model.dataNote().find(word), std::string::npos) << word;

    auto s = services();
    // An empty path stands for an unknown data folder, and the model shows a dash for it.
    s.applicationData = [] { return fs::path(); };
    FoldersPreferencesModel unknown(favourites, s);
    EXPECT_EQ(unknown.applicationDataText(), "\u2014");
}

TEST_F(FoldersPreferencesModelTest, RowsTellWhichLocationsCanBeOpenedAfterTestsOffTheMainThread) {
    const fs::path photos = folder("Photos"), trips = folder("Archive/Trips");
    // This path is not created and not denied, so its row covers the case of a location that does
    // not exist.
    const fs::path unmounted = "/media/nobody/Gone/Shoots";
    scope.denied = {trips};
    lastFolder.path = photos.string();
    setFavourites({photos, trips, unmounted});

    FoldersPreferencesModel model(favourites, services());
    // Nothing is known before the tests come back.
    EXPECT_EQ(accessOf(model), (std::vector<Access>{Access::checking, Access::checking, Access::checking}));
    // The answers are delivered on the main queue. Until it runs, the rows stay at checking even
    // when the tests have already finished, which keeps the check above free of races.
    platform::MainQueue::drain();

    ASSERT_TRUE(model.lastFolder().has_value());
    EXPECT_EQ(model.lastFolder()->title, "Last folder opened");
    EXPECT_EQ(model.lastFolder()->bookmarkKey, "com.plumbrook.lastDirectory");
    EXPECT_EQ(model.lastFolder()->access, Access::accessible);
    std::vector<std::string> titles;
    for (const auto& row : model.favourites()) {
        titles.push_back(row.title);
        EXPECT_FALSE(row.bookmarkKey.has_value());
    }
    // A favourite's title is the last component of its path: Archive/Trips shows as "Trips".
    EXPECT_EQ(titles, (std::vector<std::string>{"Photos", "Trips", "Shoots"}));
    EXPECT_EQ(model.favourites()[0].favouriteID, favourites.get()[0].id);
    EXPECT_EQ(accessOf(model), (std::vector<Access>{Access::accessible, Access::inaccessible, Access::inaccessible}));

    // A favourite added in the sidebar shows at once and is tested like the others.
    setFavourites({photos, trips, unmounted, folder("New")});
    // The row count is checked before draining: the new row must not wait for its access test.
    ASSERT_EQ(model.favourites().size(), 4u);
    platform::MainQueue::drain();
    EXPECT_EQ(model.favourites()[3].access, Access::accessible);
}

TEST_F(FoldersPreferencesModelTest, GrantingAParentFolderClearsTheLocksOfEverythingInsideIt) {
    const fs::path parent = folder("Shoots");
    const fs::path a = folder("Shoots/A"), b = folder("Shoots/B"), elsewhere = folder("Elsewhere/C");
    scope.denied = {a, b, elsewhere};
    setFavourites({a, b, elsewhere});
    FoldersPreferencesModel model(favourites, services());
    platform::MainQueue::drain();
    ASSERT_EQ(accessOf(model), (std::vector<Access>(3, Access::inaccessible)));

    // The prompt is opened for A, but the user picks the parent folder.
    chosen = parent;
    model.grantAccess(model.favourites()[0]);
    platform::MainQueue::drain();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, a);
    EXPECT_FALSE(asked[0].second.has_value()) << "a favourite has no bookmark key";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(model.revision(), 1);
    // B was never asked for, yet it opens because a grant tests the other rows again. C lies
    // outside the chosen folder and stays locked.
    EXPECT_EQ(accessOf(model), (std::vector<Access>{Access::accessible, Access::accessible, Access::inaccessible}));
}

TEST_F(FoldersPreferencesModelTest, ACancelledPromptChangesNothingAndTheLastFolderKeepsItsKey) {
    const fs::path last = folder("Last");
    scope.denied = {last};
    lastFolder.path = last.string();
    setFavourites({folder("Fav")});
    FoldersPreferencesModel model(favourites, services());
    platform::MainQueue::drain();
    // Taken after draining, so the changes made by the first access tests are not counted against
    // the cancelled prompt.
    const auto changes = model.changed().count();

    model.grantAccess(*model.lastFolder());
    platform::MainQueue::drain();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, "com.plumbrook.lastDirectory");
    EXPECT_EQ(saves, 0) << "the stored favourites are not rewritten";
    EXPECT_EQ(model.revision(), 0);
    EXPECT_EQ(model.changed().count(), changes);
    EXPECT_EQ(model.lastFolder()->access, Access::inaccessible);

    // Granted: the last folder's record is the scope's to store; favourites stay as they are.
    chosen = last;
    model.grantAccess(*model.lastFolder());
    platform::MainQueue::drain();
    // The revision goes up as it does for a favourite, but a row with a bookmark key must not
    // cause the favourites to be saved.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(model.revision(), 1);
    EXPECT_EQ(model.lastFolder()->access, Access::accessible);
}

TEST_F(FoldersPreferencesModelTest, AHangingLocationHoldsUpNeitherTheWindowNorTheOtherRows) {
    const fs::path stale = folder("StaleMount"), fine = folder("Fine");
    setFavourites({stale, fine});
    // Must come before the model is built, because construction already starts the access tests.
    scope.gate.hold(stale);

    FoldersPreferencesModel model(favourites, services());
    // Reloads while the test hangs share one further test instead of piling up threads.
    for (int i = 0; i < 5; ++i) {
        // Becoming active and an explicit reload both come while the first test is still held.
        platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
        model.reload();
    }
    // Wait for the row that answers, without waiting for the one that hangs.
    while (model.favourites()[1].access == Access::checking) {
        // drain() would wait for the held test and never return here, so the loop runs just what
        // has already been delivered.
        platform::MainQueue::runPending();
        std::this_thread::yield();
    }
    EXPECT_EQ(model.favourites()[0].access, Access::checking);
    EXPECT_EQ(model.favourites()[1].access, Access::accessible);

    // Released before draining, as drain() waits for the tests in flight.
    scope.gate.release(stale);
    platform::MainQueue::drain();
    EXPECT_EQ(model.favourites()[0].access, Access::accessible);
    // However many reloads arrived during the hang, they lead to a single repeat: 1 + 1 = 2.
    EXPECT_EQ(scope.testsOf(stale), 2) << "the hung test and one more after it";
}

}  // namespace
}  // namespace vt
