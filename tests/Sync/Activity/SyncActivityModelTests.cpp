// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/SyncActivityModel.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Activity/SyncActivityReads.h"
#include "Sync/Activity/SyncActivityTexts.h"
#include "Sync/Store/SyncStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using Pending = VTSyncStoreLite::Pending;

// A picture whose width tells the answers apart.
platform::Picture picture(int width) {
    auto buffer = platform::PictureBuffer::allocate(width, 1, platform::PixelFormat::rgb8());
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

class SyncActivityModelTest : public ::testing::Test {
protected:
    test::ManualClockScope clock;
    test::TempDir dir;
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(dir / "sync");
    platform::NotificationCenter center;
    std::optional<fs::path> selected;
    std::vector<fs::path> thumbRequests;
    bool answerThumbs = true;
    int storageRequests = 0;
    std::shared_ptr<SyncActivityModel> model;
    UUID folderID = UUID::named("folder");

    void SetUp() override {
        SyncActivityModel::Services s;
        s.store = store;
        s.selectedImage = [this] { return selected; };
        s.requestThumb = [this](const fs::path& image, SyncActivityModel::PictureCallback done) {
            thumbRequests.push_back(image);
            if (answerThumbs) done(picture(int(thumbRequests.size())));
        };
        s.computeStorage = [this](std::function<void(std::optional<StorageEstimate>)> done) {
            ++storageRequests;
            done(StorageEstimate{.estimatedCloudBytes = 100, .predictedCloudBytes = 300});
        };
        s.notifications = &center;
        model = SyncActivityModel::make(std::move(s));
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
            return lite.upsertFolder({folderID, "/photos/trip", "trip", "trip", ""});
        }));
    }
    void TearDown() override {
        model->disappear();
        MainQueue::drain();
    }

    void seed(int count, std::int64_t mask, const std::string& extension = "jpg", int sentEvery = 0) {
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
            for (int i = 0; i < count; ++i) {
                VTSyncStoreLite::AssetRow row;
                row.assetID = UUID::named("a" + std::to_string(i));
                row.folderID = folderID;
                row.rootPath = "/photos/trip";
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.%s", i, extension.c_str());
                row.relativePath = name;
                row.fileModifiedAt = Date{} + std::chrono::seconds(1000 + i);
                row.pendingMask = mask;
                if (sentEvery && i % sentEvery == 0) row.thumbUploadedForMtime = row.fileModifiedAt;
                if (auto r = lite.upsertAsset(row); !r) return r;
            }
            return {};
        }));
    }
};

TEST_F(SyncActivityModelTest, SixHundredPendingRowsReadFiveHundredWithTheRestSummedUp) {
    seed(600, Pending::record | Pending::thumb, "jpg", 3);
    model->appear();
    MainQueue::drain();
    EXPECT_EQ(model->pendingPhotoCount(), 500);
    ASSERT_EQ(model->pendingList().size(), 500u);
    EXPECT_EQ(model->pendingList()[0], (SyncPendingEntry{"IMG_0000.jpg", "metadata+thumb"}));
    ASSERT_TRUE(model->pendingHead());
    EXPECT_EQ(model->pendingHead()->url, fs::path("/photos/trip/IMG_0000.jpg"));
    EXPECT_EQ(model->pendingHead()->remaining, 499);
    ASSERT_TRUE(model->sentCounts());
    EXPECT_EQ(model->sentCounts()->total, 600);
    EXPECT_EQ(model->sentCounts()->sent, 200);
    const auto lines = syncactivity::pendingListLines(model->pendingList());
    EXPECT_EQ(lines.lines.size(), 150u);
    EXPECT_EQ(lines.lines.front().name, "IMG_0001.jpg");
    EXPECT_EQ(lines.more, "…and 349 more");
}

TEST_F(SyncActivityModelTest, HeadThumbnailIsAskedOncePerHeadAndNeverForX3F) {
    seed(2, Pending::thumb);
    model->appear();
    MainQueue::drain();
    ASSERT_EQ(thumbRequests.size(), 1u);
    ASSERT_TRUE(model->pendingThumb());
    EXPECT_EQ(model->pendingThumb()->width(), 1);
    clock.advance(9);  // three ticks, same head, thumbnail shown
    EXPECT_EQ(thumbRequests.size(), 1u);

    // An unanswered request is asked again at the next tick; an X3F head never.
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.resetAll(); }));
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
        return lite.upsertFolder({folderID, "/photos/trip", "trip", "trip", ""});
    }));
    seed(1, Pending::thumb, "X3F");
    thumbRequests.clear();
    clock.advance(3);
    EXPECT_TRUE(thumbRequests.empty());
    EXPECT_EQ(model->pendingHead()->url, fs::path("/photos/trip/IMG_0000.X3F"));
    // The old head's thumbnail stays until one arrives for the new head or the outbox empties.
    EXPECT_TRUE(model->pendingThumb());
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.resetAll(); }));
    clock.advance(3);
    EXPECT_FALSE(model->pendingHead());
    EXPECT_FALSE(model->pendingThumb());
}

TEST_F(SyncActivityModelTest, AThumbnailThatNeverComesIsAskedAFewTimesOnly) {
    seed(1, Pending::thumb);
    answerThumbs = false;
    model->appear();
    MainQueue::drain();
    clock.advance(60);  // twenty ticks
    EXPECT_EQ(thumbRequests.size(), 3u);
    EXPECT_FALSE(model->pendingThumb());

    thumbRequests.clear();
    for (int row = 0; row < 10; ++row) model->loadRequestThumb(UUID::named("a0"));
    MainQueue::drain();
    EXPECT_EQ(thumbRequests.size(), 3u);
    EXPECT_TRUE(model->requestThumbs().empty());
}

TEST_F(SyncActivityModelTest, StorageIsEstimatedOnAppearAndEveryFifthTick) {
    model->appear();
    MainQueue::drain();
    EXPECT_EQ(storageRequests, 1);
    ASSERT_TRUE(model->storage());
    EXPECT_EQ(model->storage()->predictedCloudBytes, 300);
    clock.advance(12);
    EXPECT_EQ(model->storageTick(), 4);
    EXPECT_EQ(storageRequests, 1);
    clock.advance(3);
    EXPECT_EQ(storageRequests, 2);
    clock.advance(15);
    EXPECT_EQ(storageRequests, 3);
    // Ticks stop while the tab is away and the count is not reset when it comes back.
    model->disappear();
    clock.advance(30);
    EXPECT_EQ(model->storageTick(), 10);
    model->appear();
    MainQueue::drain();
    EXPECT_EQ(storageRequests, 4);
}

TEST_F(SyncActivityModelTest, AStaleOutboxReadNeverOverwritesANewerOne) {
    SyncOutboxRead older;
    older.count = 7;
    SyncOutboxRead newer;
    newer.count = 2;
    model->applyOutbox(2, newer);
    model->applyOutbox(1, older);
    EXPECT_EQ(model->pendingPhotoCount(), 2);
    model->applyPhotoState(2, "/b.jpg", SyncPhotoState{true, true, false});
    model->applyPhotoState(1, "/a.jpg", std::nullopt);
    EXPECT_EQ(model->photoStateURL(), fs::path("/b.jpg"));
}

TEST_F(SyncActivityModelTest, DeltaNeedsFolderAndSummary) {
    model->appear();
    center.post("VTSyncDeltaApplied", nullptr, {{"folder", Value(std::string("trip"))}});
    MainQueue::drain();
    EXPECT_FALSE(model->lastDelta());
    center.post("VTSyncDeltaApplied", nullptr,
                {{"folder", Value(std::string("trip"))}, {"summary", Value(std::string("+3 new"))}});
    MainQueue::drain();
    ASSERT_TRUE(model->lastDelta());
    EXPECT_EQ(model->lastDelta()->summary, "+3 new");
    EXPECT_EQ(model->lastDelta()->date, clock.clock().now());
}

TEST_F(SyncActivityModelTest, PhotoStateForMasksUnknownPhotosAndNoSelection) {
    struct Case {
        std::int64_t mask;
        SyncPhotoState state;
    };
    for (const Case& c : {Case{0, {true, false, false}}, Case{8, {true, true, false}}, Case{4, {true, false, true}},
                          Case{15, {true, true, true}}}) {
        seed(1, c.mask);
        selected = "/photos/trip/IMG_0000.jpg";
        model->refreshPhotoState();
        MainQueue::drain();
        EXPECT_EQ(model->photoState(), c.state) << c.mask;
        EXPECT_EQ(model->photoStateURL(), selected);
    }
    selected = "/photos/trip/unknown.jpg";
    model->refreshPhotoState();
    MainQueue::drain();
    EXPECT_EQ(model->photoState(), (SyncPhotoState{false, false, false}));
    EXPECT_EQ(syncactivity::photoStateRows(model->photoState()).front().value.text, "not (yet) in the library database");
    selected = "/elsewhere/IMG_0000.jpg";
    model->refreshPhotoState();
    MainQueue::drain();
    EXPECT_FALSE(model->photoState()->known);
    // Nothing selected clears at once, and a read still in flight is dropped.
    selected = "/photos/trip/IMG_0000.jpg";
    model->refreshPhotoState();
    selected.reset();
    model->refreshPhotoState();
    EXPECT_FALSE(model->photoState());
    MainQueue::drain();
    EXPECT_FALSE(model->photoState());
    EXPECT_FALSE(model->photoStateURL());
}

TEST_F(SyncActivityModelTest, RequestThumbnailComesFromTheStoredFile) {
    seed(1, 0);
    model->loadRequestThumb(UUID::named("a0"));
    model->loadRequestThumb(UUID::named("missing"));
    MainQueue::drain();
    ASSERT_EQ(model->requestThumbs().size(), 1u);
    EXPECT_EQ(thumbRequests, std::vector<fs::path>{"/photos/trip/IMG_0000.jpg"});
}

TEST(SyncActivityTexts, PartsAndListLines) {
    EXPECT_EQ(syncactivity::pendingParts(11), "metadata+thumb");
    EXPECT_EQ(syncactivity::pendingParts(8), "");
    EXPECT_EQ(syncactivity::pendingParts(7), "metadata+thumb+preview");
    EXPECT_EQ(syncactivity::pendingParts(15), "metadata+thumb+preview");
    const auto list = [](std::size_t n) { return std::vector<SyncPendingEntry>(n, SyncPendingEntry{"a", ""}); };
    EXPECT_TRUE(syncactivity::pendingListLines(list(1)).lines.empty());
    EXPECT_EQ(syncactivity::pendingListLines(list(2)).lines.size(), 1u);
    EXPECT_EQ(syncactivity::pendingListLines(list(151)).lines.size(), 150u);
    EXPECT_FALSE(syncactivity::pendingListLines(list(151)).more);
    EXPECT_EQ(syncactivity::pendingListLines(list(152)).more, "…and 1 more");
}

TEST(SyncActivityTexts, HeaderTexts) {
    using S = LibrarySyncStatus;
    using syncactivity::Dot;
    EXPECT_EQ(syncactivity::statusLine(S::uploading(9), 1), (syncactivity::DotText{Dot::orange, "Uploading · 1 photo"}));
    EXPECT_EQ(syncactivity::statusLine(S::uploading(9), 0).text, "Uploading · 0 photos");
    EXPECT_EQ(syncactivity::statusLine(S::uploading(1), 500).text, "Uploading · 500 photos");
    EXPECT_EQ(syncactivity::statusLine(S::idle(), 0), (syncactivity::DotText{Dot::green, "Idle"}));
    EXPECT_EQ(syncactivity::statusLine(S::paused(), 0), (syncactivity::DotText{Dot::grey, "Paused"}));
    EXPECT_EQ(syncactivity::statusLine(S::error("disk full"), 0), (syncactivity::DotText{Dot::red, "Error: disk full"}));
    EXPECT_EQ(syncactivity::statusLine(S::scanning("trip"), 0).text, "Scanning");
    EXPECT_EQ(syncactivity::accountLine(1), (syncactivity::DotText{Dot::green, "Cloud store available"}));
    for (int other : {0, 2, 3, 4}) EXPECT_EQ(syncactivity::accountLine(other).dot, Dot::red);
    EXPECT_EQ(syncactivity::clockText(std::nullopt), "—");
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_isdst = -1;
    const Date morning = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(syncactivity::clockText(morning), "07:05");
    EXPECT_EQ(syncactivity::clockText(morning + std::chrono::hours(12) + std::chrono::minutes(35)), "19:40");
    EXPECT_EQ(syncactivity::toUploadBytesText({500, 100}), syncactivity::toUploadBytesText({0, 0}));
}

TEST(SyncActivityTexts, RequestTexts) {
    EXPECT_EQ(syncactivity::requestCountText(1), "1 pending request");
    EXPECT_EQ(syncactivity::requestCountText(3), "3 pending requests");
    EXPECT_EQ(syncactivity::requesterLine(std::nullopt, "Trip"), "a participant · “Trip”");
    EXPECT_EQ(syncactivity::requesterLine(std::string(" \n"), "Trip"), "a participant · “Trip”");
    EXPECT_EQ(syncactivity::requesterLine(std::string(" Anna\n"), "Trip"), "Anna · “Trip”");
    EXPECT_EQ(syncactivity::approveAllQuestion(3), "Approve 3 requests?");
}

}  // namespace
}  // namespace vt
