// SPDX-License-Identifier: GPL-3.0-or-later
// A share that stops part-way, and the share that follows it: what is resumed, what is kept
// and what is made anew.
#include "OwnerTestWorld.h"

namespace vt::test {
namespace {

using Fault = cloud::FaultInjectingBackend::Fault;
using Op = cloud::FaultInjectingBackend::Operation;
using World = OwnerWorld<cloud::test::EmbeddedServer>;

class FolderShareResume : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        trip = w.seed("/Photos/Trip", 2);
        day1 = w.seed("/Photos/Trip/Day 1", 2);
        day2 = w.seed("/Photos/Trip/Day 2", 1);
        zone = "shared-" + trip.row.folderID.string();
    }

    // Shares the trip; `onFirstBatch` runs once, when the first batch of records was copied.
    FolderShareResult<cloud::Share> share(std::function<void()> onFirstBatch = {}) {
        bool fired = false;
        auto result = w.service->shareBlocking(w.url(trip), [&](std::int64_t, std::int64_t) {
            if (!fired && onFirstBatch) onFirstBatch();
            fired = true;
        });
        platform::MainQueue::drain();
        return result;
    }

    // The error of a share that failed while moving records, or nothing.
    static const FolderShareError* migrationFailure(const FolderShareResult<cloud::Share>& result) {
        if (result) return nullptr;
        const auto* error = asFolderShareError(result.error());
        using Case = FolderShareError::Case;
        return error && (error->kind == Case::migrationFailed || error->kind == Case::partlyMoved) ? error : nullptr;
    }
    // The zones the store records for the trip and its two subfolders.
    void expectZones(const std::string& ofTrip, const std::string& ofDay1, const std::string& ofDay2) {
        EXPECT_EQ(w.zoneOf(trip), ofTrip);
        EXPECT_EQ(w.zoneOf(day1), ofDay1);
        EXPECT_EQ(w.zoneOf(day2), ofDay2);
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    World w;
    SeededFolder trip, day1, day2;
    std::string zone;
    const Fault network{4, "the network went away", std::nullopt};
};

TEST_F(FolderShareResume, AFailureAfterTheFirstFolderResumesWithTheSameShare) {
    // The first folder (Day 1) moves completely; the next fetch fails.
    auto first = share([&] { w.faults->inject(Op::fetchRecords, network, 1); });
    const auto* error = migrationFailure(first);
    ASSERT_TRUE(error);
    expectZones("VantrelLibrary", zone, "VantrelLibrary");
    // The message tells what moved and what did not.
    EXPECT_EQ(error->errorDescription(),
              "The folder couldn't be moved to its shared zone (" + error->payload +
                  "). Already in the shared zone: \u201cDay 1\u201d. Still in your personal library: \u201cTrip\u201d, "
                  "\u201cDay 2\u201d. Nothing was lost \u2014 share the folder again to move the rest.");
    auto log = w.takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "⚠️ SHARE: \u201cTrip\u201d not shared \u2014 " + error->payload);
    // The bracket closes on failure too, and the engines were reloaded.
    EXPECT_EQ(w.takeCalls(),
              (std::vector<std::string>{"begin VantrelLibrary VantrelLibrary-proxies " + zone, "startEngine", "end"}));
    const std::string firstURL = w.shareOf(trip)->url;

    auto second = share();
    ASSERT_TRUE(second) << outcome(second);
    EXPECT_EQ(second->url, firstURL);
    log = w.takeLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "🤝 SHARE: taking up an interrupted migration \u2014 1 subfolders had already moved");
    EXPECT_EQ(log[1], "🤝 SHARE: sharing \u201cTrip\u201d and 2 subfolders \u2192 zone " + zone);
    EXPECT_EQ(log[2], "🤝 SHARE: using again the share already made for " + zone);
    // Only Day 2 and the trip itself: 3 + 5 records.
    EXPECT_EQ(log[3], "🤝 SHARE: migrated 8 records of 8 (2 folders) from VantrelLibrary to " + zone);
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), zone);
}

TEST_F(FolderShareResume, AFailureBeforeAnyRecordMovedMakesZoneAndShareAnew) {
    w.faults->inject(Op::fetchRecords, network, 1);
    const auto first = share();
    const auto* error = migrationFailure(first);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, FolderShareError::Case::migrationFailed) << error->errorDescription();
    const std::string firstURL = w.shareOf(trip)->url;
    w.takeLog();

    auto second = share();
    ASSERT_TRUE(second) << outcome(second);
    EXPECT_NE(second->url, firstURL);
    EXPECT_TRUE(has(w.takeLog(), "🤝 SHARE: zone " + zone + " left from an earlier attempt \u2014 thrown away"));
}

TEST_F(FolderShareResume, ALeftoverZoneThatHoldsCopiesIsKept) {
    // Day 1's copies are saved and the server deletes the sources, but the answer to the
    // deletion is lost: the copies are the only ones left, and no folder row has moved.
    auto first = share([&] {
        cloud::ModifyRequest request;
        for (const auto& name : World::recordNames(day1, false)) request.recordIDsToDelete.emplace_back(name, w.library);
        ASSERT_FALSE(w.database->modifyRecordsBlocking(request).error);
        w.faults->inject(Op::modifyRecords, network, 1);
    });
    ASSERT_FALSE(first);
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), "VantrelLibrary");
    const std::string firstURL = w.shareOf(trip)->url;
    w.takeLog();

    auto second = share();
    ASSERT_TRUE(second) << outcome(second);
    EXPECT_EQ(second->url, firstURL);
    const auto log = w.takeLog();
    EXPECT_TRUE(has(log, "🤝 SHARE: zone " + zone + " left from an earlier attempt still holds records \u2014 kept"));
    EXPECT_TRUE(has(log, "🤝 SHARE: using again the share already made for " + zone));
    const auto inZone = w.recordsIn(w.zoneFor(trip));
    for (const auto& name : World::recordNames(day1, false)) EXPECT_TRUE(inZone.count(name)) << name;
}

TEST_F(FolderShareResume, AnUnshareThatStopsPartWayIsFinishedByTheNextOne) {
    ASSERT_TRUE(share());
    w.takeLog();
    w.takeCalls();
    // Shallowest subfolders first, by path among equals, the named folder last: after the
    // first unit (Day 1) the next fetch fails.
    bool fired = false;
    auto first = w.service->unshareBlocking(w.url(trip), [&](std::int64_t, std::int64_t) {
        if (!fired) w.faults->inject(Op::fetchRecords, network, 1);
        fired = true;
    });
    platform::MainQueue::drain();
    ASSERT_FALSE(first);
    EXPECT_EQ(w.zoneOf(day1), "VantrelLibrary");
    EXPECT_EQ(w.zoneOf(day2), zone);
    EXPECT_EQ(w.zoneOf(trip), zone);
    EXPECT_FALSE(w.shareOf(trip));  // the share went first
    auto log = w.takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("⚠️ SHARE: \u201cTrip\u201d not brought back \u2014 ", 0), 0u) << log.back();
    EXPECT_EQ(w.takeCalls(),
              (std::vector<std::string>{"begin VantrelLibrary VantrelLibrary-proxies " + zone, "startEngine", "end"}));

    ASSERT_TRUE(w.service->unshareBlocking(w.url(trip)));
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), "VantrelLibrary");
    log = w.takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "🤝 SHARE: stopping the sharing of \u201cTrip\u201d (2 folders)");
    EXPECT_EQ(outcome(w.service->unshareBlocking(w.url(trip))), FolderShareError::notShared().errorDescription());
}

TEST_F(FolderShareResume, AShareThatLeftARecordBehindFailsAndTheNextOneFinishesIt) {
    // One photo's copy in Day 2 is refused; everything else moves.
    const std::string refused = VTAssetID::assetRecordName(day2.assets[0]);
    w.faults->injectForItem(Op::modifyRecords, refused, network, 1);
    auto first = share();
    ASSERT_TRUE(migrationFailure(first)) << "reported shared with a record still in the library";
    // Day 2 keeps the zone its refused photo is still in, so its edits keep going there; the
    // trip moved but is not marked shared before the whole tree is.
    expectZones("VantrelLibrary", zone, "VantrelLibrary");
    EXPECT_TRUE(w.recordsIn(w.library).count(refused));
    EXPECT_EQ(w.tagsOf(day2), (std::vector<std::optional<std::string>>{"tag-0"}));
    EXPECT_EQ(w.tagsOf(trip), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    w.takeLog();

    auto second = share();
    ASSERT_TRUE(second) << outcome(second);
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), zone);
    EXPECT_TRUE(w.recordsIn(w.zoneFor(trip)).count(refused));
    EXPECT_FALSE(w.recordsIn(w.library).count(refused));
}

TEST_F(FolderShareResume, AnUnshareThatLeftARecordBehindKeepsTheZoneThatHoldsIt) {
    ASSERT_TRUE(share());
    w.takeLog();
    const std::string refused = VTAssetID::assetRecordName(day2.assets[0]);
    w.faults->injectForItem(Op::modifyRecords, refused, network, 1);
    auto first = w.service->unshareBlocking(w.url(trip));
    platform::MainQueue::drain();
    ASSERT_FALSE(first) << "the zone went with a record that never came back";
    EXPECT_EQ(w.zoneOf(day2), zone);
    EXPECT_TRUE(w.recordsIn(w.zoneFor(trip)).count(refused));

    ASSERT_TRUE(w.service->unshareBlocking(w.url(trip)));
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), "VantrelLibrary");
    EXPECT_TRUE(w.recordsIn(w.library).count(refused));
}

TEST_F(FolderShareResume, TwoSharesOfOneFolderAtOnceMoveItOnce) {
    // The views' entry points: both run off the main queue and answer on it; the zone's lock
    // lets the second see the first one's result.
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i)
        w.service->share(w.url(trip), {}, [&](FolderShareResult<cloud::Share> result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            answers.push_back(outcome(result));
        });
    while (answers.size() < 2) platform::MainQueue::drain();
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"This folder is already shared.", "ok"}));
    for (const auto* f : {&trip, &day1, &day2}) EXPECT_EQ(w.zoneOf(*f), zone);
    int starts = 0;
    for (const auto& line : w.takeLog()) starts += line.rfind("🤝 SHARE: sharing “", 0) == 0;
    EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace vt::test
