// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncManagerFixture.h"

#include "Sync/Status/SyncSettingsPaneModel.h"

namespace vt::test {
namespace {

// Tests the settings model against a real manager from the base fixture, with the app's services
// replaced by lambdas. Those lambdas read the fixture's fields when called, so a test may change
// the open folder or the database flag after the model exists. Storage estimates stay open until a
// test calls the stored callback, while the account status is answered at once with 1. Time moves
// through the fixture's clock, and the results are read from the stored defaults, the manager's
// status or the model's observable values.
class SyncSettingsPaneModelTest : public LibrarySyncManagerTest {
protected:
    void SetUp() override {
        LibrarySyncManagerTest::SetUp();
        makeManager();
    }

    std::unique_ptr<SyncSettingsPaneModel> makeModel() {
        SyncSettingsPaneModel::Services s;
        s.currentDirectory = [this] { return openFolder; };
        s.currentImages = [] { return std::vector<std::filesystem::path>{}; };
        s.libraryDatabaseExists = [this] { return databaseExists; };
        s.computeStorageEstimate = [this](std::function<void(std::optional<StorageEstimate>)> done) {
            ++estimatesAsked;
            // Keeping the callback instead of calling it leaves the measurement running, which is
            // how a test can look at the refreshing state. A later request overwrites it.
            pendingEstimate = std::move(done);
        };
        s.fetchAccountStatus = [](std::function<void(int)> done) { done(1); };
        return std::make_unique<SyncSettingsPaneModel>(*manager, std::move(s));
    }

    std::optional<std::filesystem::path> openFolder;
    bool databaseExists = true;
    int estimatesAsked = 0;
    std::function<void(std::optional<StorageEstimate>)> pendingEstimate;
};

TEST_F(SyncSettingsPaneModelTest, TurnOnStoresTrueAndEnrolsTheOpenFolderHalfASecondLater) {
    auto model = makeModel();
    EXPECT_FALSE(model->syncEnabled());
    EXPECT_FALSE(defaults.optionalBool(LibrarySyncSettings::enabledKey));  // a cancelled sheet stores nothing

    std::filesystem::create_directories(base / "Rome");
    openFolder = base / "Rome";
    model->confirmTurnOn();
    EXPECT_EQ(defaults.optionalBool(LibrarySyncSettings::enabledKey), true);
    EXPECT_TRUE(model->syncEnabled());
    // Drains pending work before looking in the store, so a false result means that the folder was
    // not enrolled rather than not yet written. The lookup result has two levels: the lookup
    // itself and the folder it may have found, and both must be present.
    auto enrolled = [&] {
        drain();
        const auto folder = store->folderWithMacPath((base / "Rome").string());
        return folder && *folder;
    };
    // Enrolment is due 0.5 s after turning on: at 0.4 s nothing may be stored yet, and the further
    // 0.1 s reaches the limit exactly.
    clock.advance(0.4);
    EXPECT_FALSE(enrolled());
    clock.advance(0.1);
    EXPECT_TRUE(enrolled());

    model->turnOff();
    EXPECT_EQ(defaults.optionalBool(LibrarySyncSettings::enabledKey), false);
}

TEST_F(SyncSettingsPaneModelTest, TurnOnWithTheOpenFolderExcludedOnlyStoresTheSetting) {
    auto model = makeModel();
    openFolder = base / "Private" / "Inside";
    // Excluding the parent has to cover the folder open inside it, although that inner path is not
    // in the list.
    manager->setExcludedFolderPaths({(base / "Private").string()});
    model->confirmTurnOn();
    // One second is well past the half-second delay, so a scan that had been scheduled would show
    // in the status by now.
    clock.advance(1);
    EXPECT_NE(manager->status->kind, Status::Kind::scanning);
    EXPECT_EQ(defaults.optionalBool(LibrarySyncSettings::enabledKey), true);
}

TEST_F(SyncSettingsPaneModelTest, EstimateIsMeasuredOnAppearAndOnceEachReturnToIdle) {
    // Starting from uploading makes the later idle status a real return to idle.
    manager->status.set(Status::uploading(3));
    auto model = makeModel();
    model->appear();
    EXPECT_EQ(model->account.get(), 1);
    EXPECT_EQ(estimatesAsked, 1);
    EXPECT_TRUE(model->estimateRefreshing.get());
    EXPECT_EQ(model->estimatePlaceholder(), "Measuring\u2026");
    model->refreshEstimate();  // one measurement at a time
    EXPECT_EQ(estimatesAsked, 1);
    // Answering the request ends the refreshing state, which allows the next measurement to start.
    pendingEstimate(StorageEstimate{.folders = 1, .assets = 1});
    EXPECT_FALSE(model->estimateRefreshing.get());
    ASSERT_TRUE(model->estimate.get());

    manager->status.set(Status::idle());
    EXPECT_EQ(estimatesAsked, 2);
    // A failed measurement also ends the request. Setting idle once more is no new return to idle,
    // so the count stays at 2.
    pendingEstimate(std::nullopt);
    manager->status.set(Status::idle());
    EXPECT_EQ(estimatesAsked, 2);
    EXPECT_EQ(model->estimatePlaceholder(), "Not measured");

    // With no database, even a real change from uploading to idle asks for nothing, and the
    // placeholder gives the reason.
    databaseExists = false;
    manager->status.set(Status::uploading(1));
    manager->status.set(Status::idle());
    EXPECT_EQ(estimatesAsked, 2);
    EXPECT_FALSE(model->canRefreshEstimate());
    EXPECT_EQ(model->estimatePlaceholder(), "No library database yet \u2014 nothing from this computer has been synced.");
}

TEST_F(SyncSettingsPaneModelTest, ExcludedFoldersAreAddedRemovedAndSorted) {
    auto model = makeModel();
    // The input b, a, b comes out as a, b: duplicates are dropped and the paths sorted.
    model->excludeFolders({base / "b", base / "a", base / "b"});
    EXPECT_EQ(model->excluded.get(), (std::vector<std::string>{(base / "a").string(), (base / "b").string()}));
    model->stopExcluding((base / "a").string());
    EXPECT_EQ(model->excluded.get(), (std::vector<std::string>{(base / "b").string()}));
}

TEST_F(SyncSettingsPaneModelTest, AccountFollowsTheManagerExceptUndetermined) {
    auto model = makeModel();
    manager->accountStatus.set(3);
    EXPECT_EQ(model->account.get(), 3);
    // 0 means undetermined here, so the last known status, 3, is kept.
    manager->accountStatus.set(0);
    EXPECT_EQ(model->account.get(), 3);
}

}  // namespace
}  // namespace vt::test

#include "Sync/Status/SidecarBytes.h"

#include <fstream>

namespace vt::test {
namespace {

TEST_F(SyncSettingsPaneModelTest, SidecarBytesCountOnlyXmpSidecars) {
    const auto dir = base / "Rome";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // anything measures them.
    auto write = [&](const char* name, std::size_t bytes) { std::ofstream(dir / name) << std::string(bytes, 'x'); };
    write("a.jpg", 10);
    write("a.xmp", 300);
    write("b.cr2", 10);
    write("b.acr", 700);  // the ACR naming is not counted
    write("c.jpg", 10);
    // Only a.xmp counts, giving 300: the images' own 10 bytes and the 700 of b.acr are left out,
    // and c.jpg has no sidecar and adds nothing.
    EXPECT_EQ(measureSidecarBytes({dir / "a.jpg", dir / "b.cr2", dir / "c.jpg"}), 300);
}

}  // namespace
}  // namespace vt::test
