// SPDX-License-Identifier: GPL-3.0-or-later
// The sync engine over every back end: what it sends and in which order, what it fetches,
// what it keeps in its state, and what it does by itself when automatic sync is on.
#include "BackendServers.h"
#include "ChildProcess.h"
#include "SyncEngineTestSupport.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <tuple>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;
using Save = PendingRecordZoneChange;
using ZoneChange = PendingDatabaseChange;
using Events = std::vector<std::string>;

const ZoneID library("VantrelLibrary");

Record photo(const std::string& name, const ZoneID& zone = library) {
    Record r("VTAsset", RecordID(name, zone));
    r.set("title", name);
    return r;
}

// Each test gets one server, and its devices are clients of that server, each with an engine and a
// delegate of its own. Most engines are made with automatic sync off, so they send and fetch only
// when the test calls sendChanges or fetchChanges.
template <class Server>
class SyncEngineTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the engine goes first, while this struct still
    // holds the delegate, container and back end it was given.
    struct Device {
        std::shared_ptr<CloudBackend> backend;
        std::shared_ptr<Container> container;
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
        std::shared_ptr<SyncEngine> engine;
    };

    // A client of the server with an engine on its private database; `wrap` puts test
    // doubles between the engine and the back end.
    Device device(std::optional<StateSerialization> state = std::nullopt, bool automatic = false,
                  const std::function<std::shared_ptr<CloudBackend>(std::shared_ptr<CloudBackend>)>& wrap = nullptr) {
        Device d;
        d.backend = server.open("alice");
        // The wrapped back end replaces the plain one, so calls a test makes through the device's
        // back end pass the test double too.
        if (wrap) d.backend = wrap(d.backend);
        d.container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, d.backend);
        d.engine = start(d, std::move(state), automatic);
        settle(d);  // its account check is done
        return d;
    }
    // Also used to start a second engine on the same container after the first is released. It
    // takes whatever delegate the device holds at that moment, so a new delegate must be put in
    // place before the call.
    std::shared_ptr<SyncEngine> start(Device& d, std::optional<StateSerialization> state, bool automatic) {
        SyncEngine::Configuration configuration;
        configuration.database = d.container->privateCloudDatabase();
        configuration.stateSerialization = std::move(state);
        configuration.delegate = d.delegate;
        configuration.automaticallySync = automatic;
        return SyncEngine::create(configuration);
    }
    // Everything the engine has queued so far is done.
    static void settle(const Device& d) { d.engine->queue()->sync([] {}); }
    static StateSerialization lastState(const Device& d) {
        // State updates reach the delegate on the engine's queue, so the queue is emptied first;
        // otherwise an older state could be taken for the last one.
        settle(d);
        auto updates = d.delegate->template all<sync_event::StateUpdate>();
        EXPECT_FALSE(updates.empty());
        // With no update yet, back() on the empty list would be undefined, so the test is failed
        // above and an empty state returned.
        return updates.empty() ? StateSerialization() : updates.back().stateSerialization;
    }
    void sendAll(Device& d, const std::vector<Record>& records, bool withZone = true) {
        // Pass withZone as false when the zone exists already, so that only records are sent.
        if (withZone) d.engine->state().addPendingDatabaseChanges({ZoneChange::saveZone(RecordZone(library))});
        for (const auto& r : records) {
            // Staged before the save is added: the delegate drops a pending save for which it has
            // no value.
            d.delegate->stage(r);
            d.engine->state().addPendingRecordZoneChanges({Save::saveRecord(r.recordID())});
        }
        // ASSERT leaves only this helper, not the test that called it; the test goes on with a
        // failure noted.
        ASSERT_TRUE(d.engine->sendChanges());
    }

    // The owner's zone with one photo, shared with Bob, who accepts.
    static void shareWithBob(CloudBackend& owner, CloudBackend& bob, const ZoneID& zone) {
        // The zone and its record must exist before the share is made. The ASSERTs here return
        // only from the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(owner.saveZones(DatabaseScope::privateScope, {RecordZone{zone}})[0].result);
        ModifyRequest save;
        save.recordsToSave = {photo("p1", zone)};
        ASSERT_FALSE(owner.modifyRecords(DatabaseScope::privateScope, save).error);
        inviteBob(owner, bob, zone);
    }
    // Callable by itself for a zone whose share has ended. The share covers the whole zone through
    // its fixed record name, and the URL that Bob accepts exists only in the saved copy, not in
    // the one built here.
    static void inviteBob(CloudBackend& owner, CloudBackend& bob, const ZoneID& zone) {
        Share share;
        share.recordID = RecordID(Share::zoneWideShareRecordName, zone);
        ShareParticipant invitee;
        invitee.userIdentity.emailAddress = "bob@example.com";
        share.participants.push_back(invitee);
        auto saved = owner.saveShare(share);
        ASSERT_TRUE(saved) << saved.error().text();
        ASSERT_TRUE(bob.acceptShare(saved->url));
    }
    // A participant's engine on the shared database.
    static Device participant(std::shared_ptr<CloudBackend> backend, std::optional<StateSerialization> state = std::nullopt) {
        // Takes an open back end instead of opening one, so a participant can be started again on
        // the same one. Unlike device(), it does not wait for the queue before returning.
        Device d;
        d.backend = std::move(backend);
        d.container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, d.backend);
        SyncEngine::Configuration configuration;
        configuration.database = d.container->sharedCloudDatabase();
        configuration.stateSerialization = std::move(state);
        configuration.delegate = d.delegate;
        configuration.automaticallySync = false;
        d.engine = SyncEngine::create(configuration);
        return d;
    }

    Server server;
    vt::test::TempDir files;
};

TYPED_TEST_SUITE(SyncEngineTest, BackendServers);

TYPED_TEST(SyncEngineTest, ALaterChangeOfOneIDReplacesTheEarlierAndEveryChangeIsAStateUpdate) {
    auto a = this->device();
    auto& state = a.engine->state();
    const RecordID x("x", library), y("y", library);
    state.addPendingRecordZoneChanges({Save::saveRecord(x), Save::saveRecord(y)});
    // Traced: after the first call the list is save x, save y. Deleting x removes its save and
    // goes to the end, giving save y, delete x, and adding save y again changes nothing.
    state.addPendingRecordZoneChanges({Save::deleteRecord(x)});
    state.addPendingRecordZoneChanges({Save::saveRecord(y)});  // already pending: keeps its place
    EXPECT_EQ(state.pendingRecordZoneChanges(), (std::vector<Save>{Save::saveRecord(y), Save::deleteRecord(x)}));
    EXPECT_EQ(state.pendingRecordZoneChangeCount(), 2u);
    // Removal matches the kind of change as well as the ID, so asking for the save of x leaves its
    // delete alone.
    state.removePendingRecordZoneChanges({Save::saveRecord(x)});  // not pending in that form
    state.removePendingRecordZoneChanges({Save::saveRecord(y)});
    EXPECT_EQ(state.pendingRecordZoneChanges(), std::vector<Save>{Save::deleteRecord(x)});

    // The same rule holds within one call: the delete of the zone comes second and replaces the
    // save.
    state.addPendingDatabaseChanges({ZoneChange::saveZone(RecordZone(library)), ZoneChange::deleteZone(library)});
    EXPECT_EQ(state.pendingDatabaseChanges(), std::vector<ZoneChange>{ZoneChange::deleteZone(library)});

    // The state in the last event equals the engine's present state, so an app that stores each
    // update it is handed has lost nothing when it is closed.
    EXPECT_EQ(this->lastState(a).json(), state.serialization().json());
    EXPECT_EQ(this->lastState(a).contents().pendingRecordZoneChanges, std::vector<Save>{Save::deleteRecord(x)});
}

TYPED_TEST(SyncEngineTest, ZonesAreSavedBeforeTheRecordsInThemAndAMissingZoneIsNeverCreated) {
    auto a = this->device();
    const ZoneID missing("NeverCreated");
    a.delegate->stage(photo("p1"));
    a.delegate->stage(photo("lost", missing));
    // Records first: the order of adding does not matter, zones go first.
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("p1", library)), Save::saveRecord(RecordID("lost", missing))});
    a.engine->state().addPendingDatabaseChanges({ZoneChange::saveZone(RecordZone(library))});
    // The call succeeds although one record is refused; refusals of single records come only in
    // the event.
    ASSERT_TRUE(a.engine->sendChanges());

    // Both records go in one request, so there is a single event for them, with the saved and the
    // failed one side by side.
    EXPECT_EQ(a.delegate->names(), (Events{"accountChange", "willSendChanges", "sentDatabaseChanges", "sentRecordZoneChanges", "didSendChanges"}));
    auto zones = a.delegate->template all<sync_event::SentDatabaseChanges>().at(0);
    ASSERT_EQ(zones.savedZones.size(), 1u);
    EXPECT_EQ(zones.savedZones[0].zoneID, library);
    auto records = a.delegate->template all<sync_event::SentRecordZoneChanges>().at(0);
    ASSERT_EQ(records.savedRecords.size(), 1u);
    EXPECT_EQ(records.savedRecords[0].recordID().recordName, "p1");
    EXPECT_FALSE(records.savedRecords[0].recordChangeTag().empty());
    ASSERT_EQ(records.failedRecordSaves.size(), 1u);
    EXPECT_EQ(records.failedRecordSaves[0].first.recordID().recordName, "lost");
    EXPECT_EQ(records.failedRecordSaves[0].second.code, 26);

    // Done changes left; the failed one stays for the delegate to keep or drop.
    EXPECT_TRUE(a.engine->state().pendingDatabaseChanges().empty());
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(), std::vector<Save>{Save::saveRecord(RecordID("lost", missing))});
    // Asks the server itself: the zone is still unknown there, with the same code that the
    // record's save got.
    EXPECT_EQ(a.backend->fetchZones(DatabaseScope::privateScope, {missing})[0].result.error().code, 26);
}

TYPED_TEST(SyncEngineTest, BatchesAreCutToTheRequestLimitAndARecordWithoutAValueIsSkipped) {
    std::shared_ptr<RequestLog> log;
    // The wrapper is kept in an outer variable as well, because the test reads its log after the
    // engine has used it.
    auto a = this->device(std::nullopt, false, [&](std::shared_ptr<CloudBackend> inner) {
        log = std::make_shared<RequestLog>(inner);
        return log;
    });
    std::vector<Record> records;
    for (int i = 0; i < 401; ++i) records.push_back(photo("p" + std::to_string(i)));
    // This ID comes first in the pending list but has no staged record. The first request still
    // carries 400 saves, so the skipped ID takes up no place: 401 staged records make requests of
    // 400 and 1.
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("unstaged", library))});
    this->sendAll(a, records);

    auto requests = log->modifies();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].saves, 400u);
    EXPECT_EQ(requests[1].saves, 1u);
    for (const auto& r : requests) {
        // Not atomic, so one refused record does not undo the others, and saved only over an
        // unchanged server copy, so another device's change is not lost.
        EXPECT_FALSE(r.atomically);
        EXPECT_EQ(r.policy, SavePolicy::ifServerRecordUnchanged);
    }
    std::size_t saved = 0;
    for (const auto& e : a.delegate->template all<sync_event::SentRecordZoneChanges>()) {
        saved += e.savedRecords.size();
        EXPECT_TRUE(e.failedRecordSaves.empty());
    }
    EXPECT_EQ(saved, 401u);
    // Zero also covers the unstaged ID, which the delegate removed when it was asked for the
    // record.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChangeCount(), 0u);
}

TYPED_TEST(SyncEngineTest, FailedChangesStayPendingAndDoNotHoldUpTheOthers) {
    std::shared_ptr<FaultInjectingBackend> faults;
    auto a = this->device(std::nullopt, false, [&](std::shared_ptr<CloudBackend> inner) {
        faults = std::make_shared<FaultInjectingBackend>(inner);
        return faults;
    });
    // A first send puts both records on the server, so that one can meet a conflict and the other
    // can be deleted.
    this->sendAll(a, {photo("raced"), photo("gone")});
    // The saved copy carries the server's tag. Staging this one, not a fresh record, makes the
    // later save an update that can go stale.
    Record raced = a.delegate->template all<sync_event::SentRecordZoneChanges>().at(0).savedRecords.at(0);
    ASSERT_EQ(raced.recordID().recordName, "raced");
    // Without this the saves of the first send would be counted with those of the second.
    a.delegate->clear();

    // A stale change tag meets another writer's save; one record is refused outright; a
    // delete goes through. The failures come first, so a second batch has to look past them.
    raced.set("title", std::string("mine"));
    a.delegate->stage(raced);
    faults->competingSave(raced.recordID(), "VTAsset");
    faults->injectForItem(FaultInjectingBackend::Operation::modifyRecords, "bad", {12, "refused", std::nullopt});
    a.delegate->stage(photo("bad"));
    a.delegate->stage(photo("good"));
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(raced.recordID()), Save::saveRecord(RecordID("bad", library)),
                                                   Save::deleteRecord(RecordID("gone", library)), Save::saveRecord(RecordID("good", library))});
    ASSERT_TRUE(a.engine->sendChanges());

    // Collected over all events, since the outcome matters here and not how many batches it took.
    std::map<std::string, int> failed;
    std::set<std::string> saved, deleted;
    for (const auto& e : a.delegate->template all<sync_event::SentRecordZoneChanges>()) {
        for (const auto& [record, error] : e.failedRecordSaves) {
            failed[record.recordID().recordName] = error.code;
            // A conflict hands back the server's record, whose tag differs from the one sent; a
            // client needs it to merge and save again.
            if (error.code == 14) {
                ASSERT_TRUE(error.serverRecord);
                EXPECT_NE(error.serverRecord->recordChangeTag(), raced.recordChangeTag());
            }
        }
        for (const auto& r : e.savedRecords) saved.insert(r.recordID().recordName);
        for (const auto& id : e.deletedRecordIDs) deleted.insert(id.recordName);
    }
    EXPECT_EQ(failed, (std::map<std::string, int>{{"bad", 12}, {"raced", 14}}));
    EXPECT_EQ(saved, std::set<std::string>{"good"});
    EXPECT_EQ(deleted, std::set<std::string>{"gone"});
    // The two failures keep their order, and the two finished changes are gone from behind them.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(),
              (std::vector<Save>{Save::saveRecord(raced.recordID()), Save::saveRecord(RecordID("bad", library))}));
}

TYPED_TEST(SyncEngineTest, ChangesThatKeepFailingDoNotHoldUpTheOnesBehindThem) {
    auto a = this->device();
    const ZoneID missing("NeverCreated");
    std::vector<Save> saves;
    // 400 saves fill one request to its limit, so the first batch can bring no success at all. The
    // engine has to go on to the next batch without offering the same 400 again, and still come to
    // an end.
    for (int i = 0; i < 400; ++i) {
        Record r = photo("lost" + std::to_string(i), missing);
        a.delegate->stage(r);
        saves.push_back(Save::saveRecord(r.recordID()));
    }
    a.engine->state().addPendingRecordZoneChanges(saves);  // a whole batch of failures first
    this->sendAll(a, {photo("good")});

    std::set<std::string> saved;
    for (const auto& e : a.delegate->template all<sync_event::SentRecordZoneChanges>())
        for (const auto& r : e.savedRecords) saved.insert(r.recordID().recordName);
    EXPECT_EQ(saved, std::set<std::string>{"good"});
    // Every refused save is still pending; passing over them within one send does not drop them.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChangeCount(), 400u);
}

TYPED_TEST(SyncEngineTest, AChangeAddedAgainWhileItIsSentStaysPending) {
    std::shared_ptr<RequestLog> log;
    auto a = this->device(std::nullopt, false, [&](std::shared_ptr<CloudBackend> inner) {
        log = std::make_shared<RequestLog>(inner);
        return log;
    });
    const RecordID p1("p1", library);
    // The app stages a newer value while the older one is on its way.
    log->whileModifying = [&] { a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(p1)}); };
    // The hook runs before the save reaches the server, so p1 is added again between the moment
    // its old value was taken and the moment the result comes back.
    this->sendAll(a, {photo("p1")});
    auto saved = a.delegate->template all<sync_event::SentRecordZoneChanges>().at(0).savedRecords;
    ASSERT_EQ(saved.size(), 1u);
    // The added change equals the one that was just saved, so comparing the two is not enough: the
    // engine has to notice the second adding, or the newer value would never be sent.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(), std::vector<Save>{Save::saveRecord(p1)});
    // The record as first staged has no current tag and would be refused as a conflict, since the
    // engine saves only over an unchanged server copy.
    a.delegate->stage(saved[0]);  // the newer value, on the server's change tag
    ASSERT_TRUE(a.engine->sendChanges());
    EXPECT_EQ(a.engine->state().pendingRecordZoneChangeCount(), 0u);
}

TYPED_TEST(SyncEngineTest, PassingFailuresAreRetriedAfterRetryAfterOrABackOffThatDoubles) {
    // Set up before the device, so that the engine's delays are measured on this clock from the
    // start. Time then moves only by advance(), and the waits below are exact.
    vt::test::ManualClockScope clock;
    std::shared_ptr<FaultInjectingBackend> faults;
    std::shared_ptr<RequestLog> log;
    auto a = this->device(std::nullopt, true, [&](std::shared_ptr<CloudBackend> inner) {
        faults = std::make_shared<FaultInjectingBackend>(inner);
        // The log lies outside the faults, so it also counts the requests that the faults turn
        // away.
        log = std::make_shared<RequestLog>(faults);
        return log;
    });
    auto sends = [&] { return log->modifies().size(); };
    auto savedNames = [&] {
        std::set<std::string> names;
        for (const auto& e : a.delegate->template all<sync_event::SentRecordZoneChanges>())
            for (const auto& r : e.savedRecords) names.insert(r.recordID().recordName);
        return names;
    };
    a.engine->state().addPendingDatabaseChanges({ZoneChange::saveZone(RecordZone(library))});

    // Rate limited with a retry-after of 3 s: resent 3 s later, not before.
    faults->inject(FaultInjectingBackend::Operation::modifyRecords, {7, "slow down", 3.0});
    a.delegate->stage(photo("p1"));
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("p1", library))});
    clock.advance(0.9);
    EXPECT_EQ(sends(), 0u);
    clock.advance(0.1);  // one second after the change was added
    EXPECT_EQ(sends(), 1u);
    // Counted from the adding of the change, the first try comes at 1.0 s and is refused. At 3.9 s
    // there is still one request, and at 4.0 s the second goes out and saves p1.
    clock.advance(2.9);
    EXPECT_EQ(sends(), 1u);
    clock.advance(0.1);
    EXPECT_EQ(sends(), 2u);
    EXPECT_EQ(savedNames(), std::set<std::string>{"p1"});

    // Without a retry-after: 1 s, then 2 s, then 4 s.
    faults->inject(FaultInjectingBackend::Operation::modifyRecords, {6, "unavailable", std::nullopt}, 3);
    a.delegate->stage(photo("p2"));
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("p2", library))});
    clock.advance(1.0);
    // Taken after the first refused try of p2, so the loop counts only the retries that follow.
    const std::size_t first = sends();
    // The retries come 1, 3 and 7 s after the first try. Just before each one the count is first,
    // first + 1 and first + 2. Three faults were set up, so the third retry is the one that
    // succeeds.
    for (double wait : {1.0, 2.0, 4.0}) {
        clock.advance(wait - 0.05);
        EXPECT_EQ(sends(), first + static_cast<std::size_t>(wait == 1.0 ? 0 : wait == 2.0 ? 1 : 2)) << wait;
        clock.advance(0.05);
    }
    EXPECT_EQ(sends(), first + 3);
    EXPECT_EQ(savedNames(), (std::set<std::string>{"p1", "p2"}));
    EXPECT_EQ(a.engine->state().pendingRecordZoneChangeCount(), 0u);
}

TYPED_TEST(SyncEngineTest, AFetchDeliversRecordsWithAssetsThenDeletionsAndResumesFromTheState) {
    auto a = this->device();
    std::vector<Record> records;
    for (int i = 0; i < 3; ++i) {
        Record r = photo("p" + std::to_string(i));
        fs::path file = this->files / ("image " + std::to_string(i) + ".jpg");
        vt::test::writeFile(file, "pixels " + std::to_string(i));
        r.set("image", Asset(file));
        records.push_back(r);
    }
    this->sendAll(a, records);

    // A second device on the same account without a stored state, so its first fetch brings
    // everything there is.
    auto b = this->device();
    ASSERT_TRUE(b.engine->fetchChanges());
    // The changed zones are reported before their records, and the records come between the begin
    // and end events of their zone.
    EXPECT_EQ(b.delegate->names(), (Events{"accountChange", "willFetchChanges", "fetchedDatabaseChanges", "willFetchRecordZoneChanges",
                                           "fetchedRecordZoneChanges", "didFetchRecordZoneChanges", "didFetchChanges"}));
    auto fetched = b.delegate->template all<sync_event::FetchedRecordZoneChanges>().at(0);
    ASSERT_EQ(fetched.modifications.size(), 3u);
    for (const auto& r : fetched.modifications) {
        const Asset* image = r.template get<Asset>("image");
        ASSERT_TRUE(image);
        // The number in the name ties the picture to its record: p1 must hold "pixels 1". Swapped
        // assets would fail here.
        EXPECT_EQ(vt::test::readFile(image->fileURL()), "pixels " + r.recordID().recordName.substr(1));
    }
    EXPECT_NE(std::find(b.delegate->template all<sync_event::FetchedDatabaseChanges>().at(0).modifications.begin(),
                        b.delegate->template all<sync_event::FetchedDatabaseChanges>().at(0).modifications.end(), library),
              b.delegate->template all<sync_event::FetchedDatabaseChanges>().at(0).modifications.end());

    // A delete arrives as the ID and the record type.
    a.engine->state().addPendingRecordZoneChanges({Save::deleteRecord(RecordID("p1", library))});
    ASSERT_TRUE(a.engine->sendChanges());
    // Leaves only the events of the second fetch in the delegate, so the saved records of the
    // first are not seen again.
    b.delegate->clear();
    ASSERT_TRUE(b.engine->fetchChanges());
    auto deletions = b.delegate->template all<sync_event::FetchedRecordZoneChanges>();
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_TRUE(deletions[0].modifications.empty());
    ASSERT_EQ(deletions[0].deletions.size(), 1u);
    EXPECT_EQ(deletions[0].deletions[0].recordID, RecordID("p1", library));
    EXPECT_EQ(deletions[0].deletions[0].recordType, "VTAsset");

    // Started again from its state, it gets only what is new.
    auto again = StateSerialization::decode(this->lastState(b).json());
    ASSERT_TRUE(again);
    // The old engine is released before the delegate is replaced, and the fresh delegate starts
    // with an empty list, so whatever it holds comes from the restarted engine.
    b.engine.reset();
    b.delegate = std::make_shared<RecordingDelegate>();
    b.engine = this->start(b, *again, false);
    ASSERT_TRUE(b.engine->fetchChanges());
    EXPECT_TRUE(b.delegate->template all<sync_event::FetchedRecordZoneChanges>().empty());
    // The state already names the user, so a restart on the same account is no sign-in.
    EXPECT_TRUE(b.delegate->template all<sync_event::AccountChange>().empty());
    // The zone exists since the first send, so only the record is added here.
    this->sendAll(a, {photo("p9")}, false);
    ASSERT_TRUE(b.engine->fetchChanges());
    auto fresh = b.delegate->template all<sync_event::FetchedRecordZoneChanges>();
    ASSERT_EQ(fresh.size(), 1u);
    ASSERT_EQ(fresh[0].modifications.size(), 1u);
    EXPECT_EQ(fresh[0].modifications[0].recordID().recordName, "p9");
}

TYPED_TEST(SyncEngineTest, ADeletedZoneIsReportedWithItsReasonAndAnExpiredTokenRereadsTheZone) {
    auto a = this->device();
    this->sendAll(a, {photo("before")});
    auto b = this->device();
    ASSERT_TRUE(b.engine->fetchChanges());
    // Holds a token for the zone as it was before its deletion; it is used further down to start
    // an engine that has slept through the change.
    const StateSerialization beforeDeletion = this->lastState(b);

    a.engine->state().addPendingDatabaseChanges({ZoneChange::deleteZone(library)});
    ASSERT_TRUE(a.engine->sendChanges());
    b.delegate->clear();
    ASSERT_TRUE(b.engine->fetchChanges());
    // The deletion arrives as a change of the database and not as deletions of the single records.
    auto zones = b.delegate->template all<sync_event::FetchedDatabaseChanges>();
    ASSERT_EQ(zones.size(), 1u);
    ASSERT_EQ(zones[0].deletions.size(), 1u);
    EXPECT_EQ(zones[0].deletions[0].zoneID, library);
    EXPECT_EQ(zones[0].deletions[0].reason, ZoneDeletionReason::deleted);

    // The zone comes back as a new zone: a token of the old one has expired, and the engine
    // reads the new zone from its beginning.
    this->sendAll(a, {photo("after")});
    // A third device starts from the old state. The record "before" went with the old zone, so
    // exactly "after" must arrive, although the token belongs to a zone that no longer exists.
    auto c = this->device(beforeDeletion);
    ASSERT_TRUE(c.engine->fetchChanges());
    std::set<std::string> names;
    for (const auto& e : c.delegate->template all<sync_event::FetchedRecordZoneChanges>())
        for (const auto& r : e.modifications) names.insert(r.recordID().recordName);
    EXPECT_EQ(names, std::set<std::string>{"after"});
}

// The owner deletes a zone shared with a participant whose program is closed: started again
// from the state it kept, the participant's engine reports the zone gone.
TYPED_TEST(SyncEngineTest, AParticipantStartedAfterTheOwnerDeletedTheSharedZoneHearsOfIt) {
    auto alice = this->server.open("alice");
    auto bob = this->server.open("bob");
    ASSERT_TRUE(alice && bob);
    const ZoneID trip("Trip");
    ASSERT_NO_FATAL_FAILURE(this->shareWithBob(*alice, *bob, trip));

    auto b = this->participant(bob);
    ASSERT_TRUE(b.engine->fetchChanges());
    // The first fetch must really have read the zone, or the kept state would know nothing of it
    // and could not show its loss.
    ASSERT_EQ(b.delegate->template all<sync_event::FetchedRecordZoneChanges>().size(), 1u);
    const StateSerialization kept = this->lastState(b);
    // Stopped before the owner acts, so this engine cannot learn of the deletion itself.
    b.engine.reset();

    ASSERT_TRUE(alice->deleteZones(DatabaseScope::privateScope, {trip})[0].result);
    b = this->participant(bob, kept);
    ASSERT_TRUE(b.engine->fetchChanges());
    auto zones = b.delegate->template all<sync_event::FetchedDatabaseChanges>();
    ASSERT_EQ(zones.size(), 1u);
    ASSERT_EQ(zones[0].deletions.size(), 1u);
    // Alice names her own zone without an owner, but Bob sees it under her user record name, so
    // the expected ID has to carry it.
    EXPECT_EQ(zones[0].deletions[0].zoneID, ZoneID("Trip", alice->userRecordID()->recordName));
}

TYPED_TEST(SyncEngineTest, AParticipantsFirstFetchHearsOfAZoneLostSinceAcceptingButNotOfOneHeldAgain) {
    // Bob accepts, the owner acts, and only then does Bob's engine fetch for the first time:
    // whatever Bob kept from accepting must go unless he holds the zone again.
    auto alice = this->server.open("alice");
    auto bob = this->server.open("bob");
    ASSERT_TRUE(alice && bob);
    const struct {
        const char* ownerDoes;
        std::function<void(const ZoneID&)> act;
        bool lost;
    } cases[] = {
        {"deletes the zone", [&](const ZoneID& z) { EXPECT_TRUE(alice->deleteZones(DatabaseScope::privateScope, {z})[0].result); }, true},
        {"ends the share", [&](const ZoneID& z) { EXPECT_TRUE(alice->deleteShareOf(DatabaseScope::privateScope, z)); }, true},
        {"ends the share and shares again",
         [&](const ZoneID& z) {
             EXPECT_TRUE(alice->deleteShareOf(DatabaseScope::privateScope, z));
             this->inviteBob(*alice, *bob, z);
         },
         false},
    };
    // Needed because Bob's engine reports the zones under Alice's record name.
    const std::string owner = alice->userRecordID()->recordName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownerDoes);
        // The cases share one server, so each has a zone of its own, such as "Trip deletes the
        // zone". Bob's engines start without a state and may hear of zones from earlier cases,
        // which is why the events are filtered by zone below.
        const ZoneID zone(std::string("Trip ") + c.ownerDoes);
        ASSERT_NO_FATAL_FAILURE(this->shareWithBob(*alice, *bob, zone));
        // Must come after Bob's accepting and before his engine exists; that gap is what the test
        // is about.
        c.act(zone);

        auto b = this->participant(bob);
        ASSERT_TRUE(b.engine->fetchChanges());
        bool deleted = false, changed = false;
        for (const auto& event : b.delegate->template all<sync_event::FetchedDatabaseChanges>()) {
            for (const auto& d : event.deletions) deleted = deleted || d.zoneID == ZoneID(zone.zoneName, owner);
            for (const auto& z : event.modifications) changed = changed || z == ZoneID(zone.zoneName, owner);
        }
        // Exactly one of the two must hold: a lost zone is reported as deleted and never as
        // changed, and a zone shared again the other way round.
        EXPECT_EQ(deleted, c.lost);
        EXPECT_EQ(changed, !c.lost);
    }
}

TYPED_TEST(SyncEngineTest, TwoEnginesOnOneAccountSyncAcrossProcessesByThemselves) {
    // The second device runs in a helper process with its own home; only the store is shared.
    const fs::path stateFile = this->files / "helper-state.json";
    std::vector<std::string> arguments{VT_CLOUD_TEST_HELPER, "engine"};
    for (const auto& arg : this->server.helperArguments("alice")) arguments.push_back(arg);
    // The state file is the same for both runs of the helper, which is how the second run
    // continues from the first.
    arguments.push_back(stateFile.string());
    const fs::path home = this->files / "helper-home";
    const std::map<std::string, std::string> environment{{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
                                                         {"XDG_CACHE_HOME", (home / "cache").string()},
                                                         {"XDG_CONFIG_HOME", (home / "config").string()}};
    auto b = std::make_unique<ChildProcess>(arguments, environment);
    ASSERT_TRUE(b->started());

    SyncEngine::Timing quick;
    // Shortens only the wait before sending; the other timings keep their defaults.
    quick.sendDelay = platform::Duration(0.05);
    // Built by hand because device() has no way to pass a timing.
    typename TestFixture::Device a;
    a.backend = this->server.open("alice");
    a.container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, a.backend);
    SyncEngine::Configuration configuration;
    configuration.database = a.container->privateCloudDatabase();
    configuration.delegate = a.delegate;
    configuration.timing = quick;
    a.engine = SyncEngine::create(configuration);

    a.engine->state().addPendingDatabaseChanges({ZoneChange::saveZone(RecordZone(library))});
    std::vector<Save> saves;
    for (int i = 0; i < 20; ++i) {
        Record r = photo("p" + std::to_string(i));
        fs::path file = this->files / ("p" + std::to_string(i) + ".jpg");
        vt::test::writeFile(file, "image-" + std::to_string(i));
        r.set("image", Asset(file));
        // Staged before any of the saves is added, since the engine may ask for a batch soon
        // after.
        a.delegate->stage(r);
        saves.push_back(Save::saveRecord(r.recordID()));
    }
    a.engine->state().addPendingRecordZoneChanges(saves);  // sent by the engine, not by the test

    std::set<std::string> seen;
    // A set, so a record reported twice counts once. Lines that report something else are passed
    // over, and an empty line means that the helper has ended, so the loop cannot run on after it.
    while (seen.size() < 20) {
        std::string line = b->readLine();
        ASSERT_FALSE(line.empty()) << "the helper stopped after " << seen.size() << " records";
        if (line.rfind("fetched p", 0) != 0) continue;
        // For "fetched p3 VTAsset image-3", dropping the first 8 characters leaves the name, the
        // type and the content of the asset. The name without its p then gives the expected
        // content, image-3.
        std::istringstream words(line.substr(8));
        std::string name, type, text;
        words >> name >> type >> text;
        EXPECT_EQ(type, "VTAsset");
        EXPECT_EQ(text, "image-" + name.substr(1));
        seen.insert(name);
    }
    a.engine->state().addPendingRecordZoneChanges({Save::deleteRecord(RecordID("p3", library))});
    // Reads on until exactly this line comes, because other reports may stand before it.
    for (std::string line = b->readLine();; line = b->readLine()) {
        ASSERT_FALSE(line.empty()) << "no deletion came";
        if (line == "deleted p3 VTAsset") break;
    }
    b->writeLine("quit");
    // Waits for the end of the process, so that the first helper no longer uses the state file
    // when the second is started with it.
    EXPECT_EQ(b->wait(), 0);

    // Restarted from its kept state, the helper gets nothing it has seen, then what is new.
    b = std::make_unique<ChildProcess>(arguments, environment);
    ASSERT_TRUE(b->started());
    // Any line before the end of the first fetch is reported as something seen already. The loop
    // still reads on, so all such lines show up in one run.
    for (std::string line = b->readLine(); line != "fetched-all"; line = b->readLine()) {
        ASSERT_FALSE(line.empty()) << "the restarted helper did not fetch";
        ADD_FAILURE() << "already seen: " << line;
    }
    a.delegate->stage(photo("p20"));
    a.engine->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("p20", library))});
    for (std::string line = b->readLine();; line = b->readLine()) {
        ASSERT_FALSE(line.empty()) << "the new record did not come";
        // A fetch may end without news before the record has arrived, so these lines do not count
        // as an answer.
        if (line == "fetched-all") continue;
        // The dash stands where the asset's content would be: this record was made with a title
        // only.
        EXPECT_EQ(line, "fetched p20 VTAsset -");
        break;
    }
    b->writeLine("quit");
    EXPECT_EQ(b->wait(), 0);
}

// ---- The account, as the settings file names it

class SyncEngineAccountTest : public ::testing::Test {
protected:
    // The settings file and the login name belong to the whole process, so they are reset for the
    // tests that follow. The error code keeps a missing file from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::remove(CloudSettings::file(), ec);
        CloudSettings::setLoginNameForTesting(std::nullopt);
    }
    // Both values are put into the JSON text as they are, so neither may hold a quote or a
    // backslash. Writing the file in one step keeps a running engine from reading half of it.
    void writeSettings(const std::string& user) {
        fs::create_directories(CloudSettings::file().parent_path());
        ASSERT_TRUE(platform::atomicWrite(CloudSettings::file(),
                                          R"({"accountFolder": ")" + dir.path().string() + R"(", "user": ")" + user + R"("})"));
    }
    std::shared_ptr<SyncEngine> engine(const std::shared_ptr<Container>& container, const std::shared_ptr<RecordingDelegate>& delegate,
                                       std::optional<StateSerialization> state = std::nullopt) {
        SyncEngine::Configuration configuration;
        configuration.database = container->privateCloudDatabase();
        configuration.delegate = delegate;
        configuration.stateSerialization = std::move(state);
        configuration.automaticallySync = false;
        return SyncEngine::create(configuration);
    }
    // The account changes the delegate saw, as (type, previous user, current user).
    static std::vector<std::tuple<int, std::string, std::string>> changes(const RecordingDelegate& delegate) {
        // A missing user is shown as an empty string, so a sign-in reads as signIn, "", Alice's
        // record name.
        std::vector<std::tuple<int, std::string, std::string>> out;
        for (const auto& c : delegate.all<sync_event::AccountChange>())
            out.emplace_back(static_cast<int>(c.changeType), c.previousUser ? c.previousUser->recordName : "",
                             c.currentUser ? c.currentUser->recordName : "");
        return out;
    }

    vt::test::TempDir dir;
    // The back end derives the record name from the login name, so the expected names are asked of
    // it and not written out.
    const std::string alice = embedded::EmbeddedBackend::userRecordName("alice");
    const std::string bob = embedded::EmbeddedBackend::userRecordName("bob");
};

TEST_F(SyncEngineAccountTest, AChangedUserInTheSettingsSwitchesAccountsAndForgetsTheOldState) {
    using Type = sync_event::AccountChange::ChangeType;
    writeSettings("alice");
    auto container = Container::withSettings(Container::libraryContainerIdentifier, Environment::development);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto first = engine(container, delegate);
    // The account check runs on the engine's queue, so its event is waited for.
    ASSERT_TRUE(delegate->waitFor([&] { return changes(*delegate).size() == 1; }));
    EXPECT_EQ(changes(*delegate)[0], std::make_tuple(int(Type::signIn), std::string(), alice));
    // A pending change of Alice's that must not be sent as Bob's after the switch.
    first->state().addPendingRecordZoneChanges({Save::saveRecord(RecordID("p1", library))});
    first->queue()->sync([] {});
    // Taken after the queue is empty, so this state holds both Alice as its user and the pending
    // save; it is given to another engine below.
    const StateSerialization alicesState = delegate->all<sync_event::StateUpdate>().back().stateSerialization;

    // Nothing is called on the engine: it has to notice the changed file by itself.
    writeSettings("bob");
    ASSERT_TRUE(delegate->waitFor([&] { return changes(*delegate).size() == 2; }));
    EXPECT_EQ(changes(*delegate)[1], std::make_tuple(int(Type::switchAccounts), alice, bob));
    // The event can be seen before the rest of the switch is done, so the queue is emptied before
    // the state is checked.
    first->queue()->sync([] {});
    EXPECT_EQ(first->state().pendingRecordZoneChangeCount(), 0u);
    EXPECT_EQ(delegate->all<sync_event::StateUpdate>().back().stateSerialization.contents().userRecordName, bob);

    // A state kept for another user is a switch too, even when it happened while the app was closed.
    auto laterDelegate = std::make_shared<RecordingDelegate>();
    auto later = engine(container, laterDelegate, alicesState);
    later->queue()->sync([] {});
    // Exactly one event: the engine compares the user in the kept state with the one in the
    // settings and reports a switch, not a sign-out followed by a sign-in.
    EXPECT_EQ(changes(*laterDelegate), (std::vector<std::tuple<int, std::string, std::string>>{{int(Type::switchAccounts), alice, bob}}));

    // Emptied before the file is written, so the new login name already holds when the engine
    // reads the changed settings and finds no user.
    CloudSettings::setLoginNameForTesting("");
    writeSettings("");
    ASSERT_TRUE(delegate->waitFor([&] { return changes(*delegate).size() == 3; }));
    // The previous user is Bob, the account of the last switch, and there is no current one.
    EXPECT_EQ(changes(*delegate)[2], std::make_tuple(int(Type::signOut), bob, std::string()));
}

// ---- Values that need no back end

TEST(SyncEngineStateSerialization, RoundTripsAndRefusesWhatItCannotRead) {
    StateSerialization::Contents contents;
    contents.userRecordName = "_alice";
    // The length is given because the token holds a zero byte: the five bytes are d, 0, the colon,
    // 0x00 and 0xff. Without it the string would end after three. The last byte is not valid UTF-8
    // either, so the token cannot go into JSON as plain text.
    contents.databaseToken = ChangeToken{std::string("d0:\x00\xff", 5)};
    contents.zoneTokens[library] = ChangeToken{"z1:7"};
    // A zone of another owner, so the owner's name has to be written and read along with the
    // zone's.
    contents.zoneTokens[ZoneID("shared-1", "_bob")] = ChangeToken{"z9:1"};
    contents.pendingRecordZoneChanges = {Save::saveRecord(RecordID("p1", library)), Save::deleteRecord(RecordID("p2", ZoneID("shared-1", "_bob")))};
    contents.pendingDatabaseChanges = {ZoneChange::saveZone(RecordZone(library)), ZoneChange::deleteZone(ZoneID("Old"))};
    const StateSerialization state(contents);
    auto read = StateSerialization::decode(state.json());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->contents(), contents);
    // Writing what was read gives the same text, so states can be compared by their JSON, as the
    // tests above do.
    EXPECT_EQ(read->json(), state.json());

    // A state is refused as a whole if it is no JSON object, if its version is absent, another
    // number or a string, or if its database token cannot be decoded.
    for (const char* text : {"", "not json", "[]", "{}", R"({"version": 0})", R"({"version": 2})", R"({"version": "1"})",
                             R"({"version": 1, "databaseChangeToken": "%%%"})"})
        EXPECT_FALSE(StateSerialization::decode(text)) << text;

    // A damaged entry costs only itself.
    auto partial = StateSerialization::decode(R"({"version": 1,
        "pendingRecordZoneChanges": [{"type": "saveRecord", "recordName": "", "zoneName": "Z", "ownerName": "o"},
                                     {"type": "frobnicate", "recordName": "a", "zoneName": "Z", "ownerName": "o"},
                                     {"type": "deleteRecord", "recordName": "b", "zoneName": "Z", "ownerName": "o"}],
        "zoneChangeTokens": [{"zoneName": "Z", "ownerName": "o"}]})");
    ASSERT_TRUE(partial);
    // Of the three entries the first has an empty record name and the second an unknown type, so
    // only the deletion of b is left.
    EXPECT_EQ(partial->contents().pendingRecordZoneChanges, std::vector<Save>{Save::deleteRecord(RecordID("b", ZoneID("Z", "o")))});
    // The one zone entry has no token and is dropped, so that zone would be read from its
    // beginning.
    EXPECT_TRUE(partial->contents().zoneTokens.empty());
    // A user that is not in the text stays absent and does not become an empty name.
    EXPECT_FALSE(partial->contents().userRecordName);
}

TEST(RecordZoneChangeBatch, StopsAtTheAssetLimitButNeverLeavesALargeRecordBehind) {
    // The asset is described by a hash and a size alone; no file of that size is needed, since the
    // batch goes by the stated size.
    auto withAsset = [](const std::string& name, std::uint64_t bytes) {
        Record r = photo(name);
        r.set("image", Asset::stored("hash-" + name, bytes));
        return r;
    };
    std::map<std::string, Record> records{{"a", withAsset("a", 8'000'000)}, {"b", withAsset("b", 8'000'000)},
                                          {"c", withAsset("c", 8'000'000)}, {"huge", withAsset("huge", 25'000'000)}};
    auto provider = [&](const RecordID& id) -> std::optional<Record> {
        auto it = records.find(id.recordName);
        // Having no record for an ID is an allowed answer, as with the delegate, and not an error.
        return it == records.end() ? std::nullopt : std::optional<Record>(it->second);
    };
    auto names = [](const std::optional<RecordZoneChangeBatch>& batch) {
        // No batch gives an empty list, so a comparison with the expected names fails plainly
        // instead of reading an absent value.
        std::vector<std::string> out;
        if (batch)
            for (const auto& r : batch->recordsToSave) out.push_back(r.recordID().recordName);
        return out;
    };
    auto save = [](const char* name) { return Save::saveRecord(RecordID(name, library)); };
    // Two records make 16,000,000 bytes and fit; the third would make 24,000,000, so it is left
    // for the next batch.
    EXPECT_EQ(names(RecordZoneChangeBatch::make({save("a"), save("b"), save("c")}, provider)), (std::vector<std::string>{"a", "b"}));
    // At 25,000,000 bytes this record is over the limit by itself, yet it goes as the first and
    // only one. Otherwise it would stay pending forever and block what is behind it.
    EXPECT_EQ(names(RecordZoneChangeBatch::make({save("huge"), save("a")}, provider)), std::vector<std::string>{"huge"});
    // In the other order the large record does not fit behind the first, so the batch ends before
    // it and it can lead the next one.
    EXPECT_EQ(names(RecordZoneChangeBatch::make({save("a"), save("huge")}, provider)), std::vector<std::string>{"a"});
    // If no ID yields a record the result is no batch at all, the same as for an empty list, so a
    // caller never gets an empty batch to send.
    EXPECT_FALSE(RecordZoneChangeBatch::make({save("missing")}, provider));
    EXPECT_FALSE(RecordZoneChangeBatch::make({}, provider));
}

}  // namespace
}  // namespace vt::cloud::test
