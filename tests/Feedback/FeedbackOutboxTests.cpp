// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FakePathMonitor.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Drives a feedback queue end to end: reports are stored as files in an outbox folder, sent one by
// one to a fake service, then removed or kept according to its answer. Each test prepares files,
// settings or scripted answers, triggers the queue, and then compares the requests received, the
// files left and the notifications collected as updates. Work is only queued until
// MainQueue::drain or clock.advance runs it, so checks come after one of these. The fixture shares
// one store between queue and tests, which lets a test leave files as if from an earlier run. The
// last test exercises the store alone, for its file names and contents.
struct Update {
    double id;
    std::string state;
    std::optional<std::string> reason;
};

// An outbox with its own folder, defaults, fake service and fake network, on a manual clock.
class FeedbackOutbox : public ::testing::Test {
protected:
    // The endpoint and key are set before any test can start the queue, and the observer is
    // registered before the queue exists, so no update can be missed.
    void SetUp() override {
        defaults.set(feedbackEndpointKey, server.baseURL());
        defaults.set(feedbackIngestKeyKey, server.expectedKey());
        observation = ScopedObservation(
            NotificationCenter::defaultCenter(),
            NotificationCenter::defaultCenter().addObserver(
                feedbackQueueDidUpdateNotification, nullptr, [this](const Notification& n) {
                    // The fallback id of -1 keeps a missing or non-numeric id apart from a real id
                    // of 0, which one of the tests expects.
                    Update u{n.userInfo.at("id").asDouble().value_or(-1), n.userInfo.at("state").stringOr(""), std::nullopt};
                    if (auto r = n.userInfo.find("reason"); r != n.userInfo.end()) u.reason = r->second.stringOr("");
                    updates.push_back(u);
                }));
        auto fake = std::make_unique<test::FakePathMonitor>();
        // The raw pointer has to be taken before the move below; afterwards `fake` is null and the
        // queue's dependencies own the monitor.
        monitor = fake.get();
        queue = std::make_shared<ZUVEFeedbackQueue>(ZUVEFeedbackQueue::Dependencies{std::move(fake), store, &transport});
    }
    // Pending main-queue work runs while the queue and the rest of the fixture still exist, and
    // only then is the fixture's reference to the queue dropped.
    void TearDown() override {
        MainQueue::drain();
        queue.reset();
    }

    fs::path outbox() const { return dir.path() / "support" / "feedback-outbox"; }
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable. A folder that does not exist yet gives an empty list.
    std::vector<std::string> outboxNames() const {
        std::vector<std::string> names;
        if (fs::exists(outbox()))
            for (const auto& e : fs::directory_iterator(outbox())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A report file as an earlier run left it, enqueued `ms` after the epoch.
    void leaveReport(std::int64_t ms, double id, const std::string& marker) {
        // ASSERT_TRUE returns from this helper only, not from the calling test, although the
        // failure is still recorded. The body holds just "m", the marker that reportMarkers()
        // later reads from the requests.
        ASSERT_TRUE(store->write(ValueMap{{"m", Value(marker)}}, id, ms));
    }
    // Gives the "m" of each received report in order of arrival, so a retried report appears once
    // per attempt. A body that does not parse, or has no string "m", shows as "?" rather than
    // being dropped, which keeps the count right.
    std::vector<std::string> reportMarkers() const {
        std::vector<std::string> out;
        for (const auto& r : server.reports()) {
            auto parsed = parseJSON(r.body);
            out.push_back(parsed ? (*parsed)["m"].stringOr("?") : "?");
        }
        return out;
    }

    // Members are destroyed in reverse order: the observation goes first, so no callback can reach
    // a destroyed `updates`, and the transport goes before the defaults and server it works with.
    // Keep that order when adding members.
    test::ManualClockScope clock;
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults{"feedback-tests", dir.path() / "config"};
    FeedbackTransport transport{defaults, 2.0};
    std::shared_ptr<FeedbackOutboxStore> store = std::make_shared<FeedbackOutboxStore>(
        [this] { return std::optional<fs::path>(dir.path() / "support"); });
    // Not owned. It points into the queue's dependencies and must not be used once the queue is
    // gone.
    test::FakePathMonitor* monitor = nullptr;
    std::shared_ptr<ZUVEFeedbackQueue> queue;
    std::vector<Update> updates;
    ScopedObservation observation;
};

const std::string busy500 = "the server is busy (HTTP 500) — will retry";

}  // namespace

TEST_F(FeedbackOutbox, APassStopsAtATemporaryFailureAndTheRetryFinishesTheRest) {
    leaveReport(1000, 101, "first");
    leaveReport(1001, 102, "second");
    leaveReport(1002, 103, "third");
    // Scripted answers are used up one per request. Once they run out the default answer applies,
    // which is why the retry below delivers two reports although only two answers are scripted.
    server.script({{201}, {500}});

    queue->start();
    MainQueue::drain();
    EXPECT_TRUE(monitor->isStarted());
    EXPECT_EQ(reportMarkers(), (std::vector<std::string>{"first", "second"}));  // the third is not tried
    // Only reports that were tried are announced: one delivery and one return to waiting. The
    // third stays on disk without an update, so two files remain but only one of them has been
    // mentioned.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].id, 101);
    EXPECT_EQ(updates[0].state, "delivered");
    EXPECT_FALSE(updates[0].reason.has_value());
    EXPECT_EQ(updates[1].id, 102);
    EXPECT_EQ(updates[1].state, "queued");
    EXPECT_EQ(updates[1].reason, busy500);
    EXPECT_EQ(outboxNames().size(), 2u);
    EXPECT_EQ(queue->pendingCount.get(), 2);
    EXPECT_FALSE(queue->isFlushing());

    // The first retry is due 15 s after the failure. Stopping at 14.9 shows that it does not come
    // early, and the last 0.1 s reaches it. Advancing the clock also runs the requests, so no
    // drain is needed.
    clock.advance(14.9);
    EXPECT_EQ(server.reports().size(), 2u);
    clock.advance(0.1);
    // The new pass starts at the oldest file still waiting, so "second" is sent again before
    // "third" gets its first attempt, and "first" is not repeated.
    EXPECT_EQ(reportMarkers(), (std::vector<std::string>{"first", "second", "second", "third"}));
    EXPECT_TRUE(outboxNames().empty());
    EXPECT_EQ(queue->pendingCount.get(), 0);
    EXPECT_EQ(updates.back().id, 103);
    EXPECT_EQ(updates.back().state, "delivered");

    // The service saw what it insists on, and a compact report body.
    for (const auto& r : server.reports()) {
        EXPECT_EQ(r.target, "/report");
        EXPECT_TRUE(r.keyMatches);
        EXPECT_TRUE(r.hasDeviceId);
        EXPECT_TRUE(r.isCompactJSONObject) << r.body;
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(server.reports()[0].body, "{\"m\":\"first\"}");
    EXPECT_EQ(server.reports()[0].header("X-Device-Id"), feedbackDeviceId(defaults));  // one id, kept
}

TEST_F(FeedbackOutbox, RetriesWaitLongerEachTimeAndADeliveryStartsTheScheduleAgain) {
    leaveReport(1000, 1, "stuck");
    leaveReport(1001, 2, "next");
    server.setDefaultAnswer({503});
    queue->start();
    MainQueue::drain();
    // Two reports wait but only one request is made, since the failure of the oldest ends the
    // pass. Each retry below therefore adds exactly one request as well.
    ASSERT_EQ(server.reports().size(), 1u);

    std::size_t expected = 1;
    // The delays double from 15 to 120 s, then go to 300 s and stay there; the repeated 300 shows
    // the ceiling. Each is checked from both sides: nothing half a second before, one more request
    // at the due time.
    for (double delay : {15.0, 30.0, 60.0, 120.0, 300.0, 300.0}) {
        SCOPED_TRACE(delay);
        clock.advance(delay - 0.5);
        EXPECT_EQ(server.reports().size(), expected);
        clock.advance(0.5);
        EXPECT_EQ(server.reports().size(), ++expected);
    }
    EXPECT_EQ(updates.back().reason, "the server is busy (HTTP 503) — will retry");

    // The stuck report goes through, the next one fails: its retry comes 15 s later.
    server.script({{201}, {503}});
    clock.advance(300);
    EXPECT_EQ(reportMarkers().back(), "next");
    // Had the delivery not reset the schedule, the next attempt would be 300 s away. Nothing is
    // due by 14.5 s, and the attempt at 15 s adds exactly one request.
    clock.advance(14.5);
    const std::size_t before = server.reports().size();
    clock.advance(0.5);
    EXPECT_EQ(server.reports().size(), before + 1);
}

TEST_F(FeedbackOutbox, AnOfflineReportWaitsForTheNetworkAndItsCompletionHearsOnlyTheFirstOutcome) {
    queue->start();
    // The monitor must have reported offline, and the queue must have processed it, before the
    // submission; otherwise the report could go straight out.
    monitor->report(false);
    MainQueue::drain();
    int calls = 0;
    std::optional<ZUVEFeedbackDelivery> first;
    // The callback writes to locals by reference, so both have to outlive every drain in this
    // test.
    queue->submit(ValueMap{{"text", Value("hello")}}, 1702000000.25, [&](const ZUVEFeedbackDelivery& d) {
        ++calls;
        first = d;
    });
    MainQueue::drain();
    EXPECT_TRUE(server.reports().empty());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].state, "queued");
    EXPECT_EQ(updates[0].reason, "you’re offline — it will be sent automatically when you’re back online");
    // An exact comparison is possible because .25 has an exact binary form. The id has to come
    // back unchanged, as it is what ties an update to its submission.
    EXPECT_EQ(updates[0].id, 1702000000.25);
    EXPECT_EQ(queue->pendingCount.get(), 1);
    ASSERT_EQ(outboxNames().size(), 1u);
    // The key never lands in a report file.
    EXPECT_EQ(test::readFile(outbox() / outboxNames()[0]).find(server.expectedKey()), std::string::npos);

    // Coming back online is enough to start a pass: there is no flush call, and the clock is not
    // moved.
    monitor->report(true);
    MainQueue::drain();
    ASSERT_EQ(server.reports().size(), 1u);
    EXPECT_EQ(server.reports()[0].body, "{\"text\":\"hello\"}");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].state, "delivered");
    EXPECT_EQ(updates[1].id, 1702000000.25);
    // The delivery is announced by notification only. The completion was already used up by the
    // "queued" outcome and is not called again.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, ZUVEFeedbackDelivery::Kind::queued);
    EXPECT_TRUE(outboxNames().empty());
    EXPECT_EQ(queue->pendingCount.get(), 0);
}

// A 413 is final, unlike the 500 and 503 answers elsewhere: trying again cannot help, so the file
// goes, a "failed" update carries the reason, and the next report is sent in the same pass.
TEST_F(FeedbackOutbox, ARefusalRemovesTheReportAndThePassGoesOn) {
    leaveReport(1000, 7, "too big");
    leaveReport(1001, 8, "fine");
    server.script({{413, "{\"error\":\"over 10 MB\"}"}, {201}});
    queue->start();
    MainQueue::drain();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].id, 7);
    EXPECT_EQ(updates[0].state, "failed");
    EXPECT_EQ(updates[0].reason, "the attachments are too large for the server (HTTP 413)");
    EXPECT_EQ(updates[1].state, "delivered");
    EXPECT_TRUE(outboxNames().empty());
    // Nothing is left waiting, so the refusal must not leave a retry timer behind.
    EXPECT_FALSE(queue->hasRetryScheduled());
}

// Four files cover the cases. The .txt file is not a report and stays untouched, broken JSON and a
// payload that is an array instead of an object are removed without being sent, and a report that
// lacks only its id is still delivered.
TEST_F(FeedbackOutbox, OnlyReadableJSONReportsAreSentAndOnlyUnreadableOnesVanishSilently) {
    fs::create_directories(outbox());
    test::writeFile(outbox() / "notes.txt", "mine");
    test::writeFile(outbox() / "000000000000001-1-AAAAAAAA.json", "{not json");
    test::writeFile(outbox() / "000000000000002-2-BBBBBBBB.json", "{\"id\":2,\"payload\":[1,2]}");
    test::writeFile(outbox() / "000000000000003-3-CCCCCCCC.json", "{\"payload\":{\"m\":\"no id\"}}");
    queue->start();
    MainQueue::drain();
    EXPECT_EQ(reportMarkers(), std::vector<std::string>{"no id"});
    ASSERT_EQ(updates.size(), 1u);  // nothing for the two removed files
    // The missing id is read as 0. The observer would have recorded -1 if the notification itself
    // had carried none.
    EXPECT_EQ(updates[0].id, 0);
    EXPECT_EQ(updates[0].state, "delivered");
    EXPECT_EQ(outboxNames(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(test::readFile(outbox() / "notes.txt"), "mine");
    EXPECT_EQ(queue->pendingCount.get(), 0);
}

// Three flush calls give two requests: the first starts a pass, and the other two merge into a
// single follow-up. That follow-up runs right after the failed pass instead of waiting for the
// retry delay.
TEST_F(FeedbackOutbox, FlushesAskedForDuringAPassMakeExactlyOneMorePass) {
    leaveReport(1000, 1, "busy");
    server.setDefaultAnswer({503});
    queue->refreshPendingCount();  // a retry is only scheduled while reports wait
    queue->flush();  // the pass starts; its request goes out when the queues run
    queue->flush();
    queue->flush();
    EXPECT_TRUE(queue->isFlushing());
    MainQueue::drain();
    EXPECT_EQ(server.reports().size(), 2u);
    EXPECT_FALSE(queue->isFlushing());
    EXPECT_TRUE(queue->hasRetryScheduled());
}

TEST_F(FeedbackOutbox, AReportThatCannotBeSavedIsSentOnceAtOnce) {
    fs::create_directories(outbox().parent_path());
    // A plain file at the folder's path makes saving impossible, as no directory can be created
    // there and no report written beneath it.
    test::writeFile(outbox(), "a file where the folder should be");
    std::vector<ZUVEFeedbackDelivery> outcomes;
    queue->submit(ValueMap{{"m", Value("unsaved")}}, 42, [&](const ZUVEFeedbackDelivery& d) { outcomes.push_back(d); });
    MainQueue::drain();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], ZUVEFeedbackDelivery::queued("could not be saved to disk — will try to send now"));
    EXPECT_EQ(reportMarkers(), std::vector<std::string>{"unsaved"});
    // The completion hears only "queued", while the notifications go on to tell of the delivery.
    // With no file behind it the report does not count as pending either.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].state, "queued");
    EXPECT_EQ(updates[1].state, "delivered");
    EXPECT_EQ(updates[1].id, 42);
    EXPECT_EQ(queue->pendingCount.get(), 0);
}

// Endpoints the transport will not use, such as plain http to a remote host or another scheme,
// keep the queue from starting a pass. Reports are still saved, so they can go out once the
// settings are right.
TEST_F(FeedbackOutbox, WithoutAServiceNothingIsSentOrRemoved) {
    fs::create_directories(outbox());
    test::writeFile(outbox() / "000000000000001-1-AAAAAAAA.json", "{not json");
    for (const std::string endpoint : {"", "   ", "not an address", "http://feedback.example.com", "ftp://127.0.0.1"}) {
        SCOPED_TRACE(endpoint);
        defaults.set(feedbackEndpointKey, endpoint);
        updates.clear();
        queue->start();
        queue->flush();
        queue->submit(ValueMap{{"m", Value("kept")}}, 5);
        MainQueue::drain();
        // The start and flush calls above stay silent without a usable service; the one update
        // comes from the submission.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].state, "queued");
        EXPECT_EQ(updates[0].reason, FeedbackTransport::notSetUpReason);
    }
    defaults.set(feedbackEndpointKey, server.baseURL());
    // The endpoint is valid again here, so the blank key alone has to hold the pass back.
    defaults.set(feedbackIngestKeyKey, "  ");
    queue->flush();
    MainQueue::drain();
    EXPECT_TRUE(server.requests().empty());
    // Five rounds of the loop each saved one report, and the unreadable file makes six.
    EXPECT_EQ(outboxNames().size(), 6u);  // the unreadable file too: no pass ran
    EXPECT_EQ(queue->pendingCount.get(), 6);
}

TEST_F(FeedbackOutbox, TheFolderAndItsReportsAreTheUsersAlone) {
    fs::create_directories(outbox());
    // The folder starts out readable by others, so the test shows that an existing folder is
    // tightened and not just that a new one is created private.
    ASSERT_EQ(::chmod(outbox().c_str(), 0755), 0);
    queue->start();
    monitor->report(false);
    // Offline before the submission, or the report may be sent and gone before it is looked at.
    MainQueue::drain();
    queue->submit(ValueMap{{"m", Value("private")}}, 1);
    MainQueue::drain();
    struct stat info {};
    ASSERT_EQ(::stat(outbox().c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so an unexpected special bit would fail the check too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(outboxNames().size(), 1u);
    ASSERT_EQ(::stat((outbox() / outboxNames()[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(FeedbackOutboxStore, NamesSortBySubmissionAndIdsReadBackExactly) {
    // The time is padded to 15 characters so that sorting names as text follows submission order.
    // The id is rounded to a whole number here: 1702345678.5 goes down to the even 1702345678, and
    // 1703.5 below goes up to 1704.
    EXPECT_EQ(FeedbackOutboxStore::fileName(1702345678901, 1702345678.5, "ABCDEF12"),
              "001702345678901-1702345678-ABCDEF12.json");  // "%.0f" rounds half to even
    EXPECT_EQ(FeedbackOutboxStore::fileName(5, 1703.5, "00000000"), "000000000000005-1704-00000000.json");
    EXPECT_EQ(FeedbackOutboxStore::fileName(5, -3, "00000000"), "000000000000005--3-00000000.json");
    // The width of 15 includes the sign, so -5 gets a minus and 14 digits.
    EXPECT_EQ(FeedbackOutboxStore::fileName(-5, 0.4, "00000000"), "-00000000000005-0-00000000.json");

    test::TempDir dir;
    FeedbackOutboxStore store([&] { return std::optional<fs::path>(dir.path()); });
    // These ids would suffer in a shortened or integer form: a long fraction, a negative, a whole
    // number above 2^53 and one beyond the 64-bit integer range. The file name rounds the id, so
    // the exact value has to come from the file's content.
    const std::vector<double> ids = {1702345678.1234567, 0.1, -5, 9007199254740994.0, 1e20, 0};
    const ValueMap payload = {{"text", Value("é \"quoted\"\n")}, {"n", Value(1.5)}, {"list", Value(ValueArray{1, 2})}};
    // Rising enqueue times make list() return the files in the order written, so index i below
    // pairs each file with its id.
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(store.write(payload, ids[i], 1000 + std::int64_t(i)));
    const auto files = store.list();
    ASSERT_EQ(files.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto report = store.read(files[i]);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->id, ids[i]);
        EXPECT_EQ(parseJSON(report->body).valueOr(Value()), Value(payload));
        const std::string text = test::readFile(files[i]);
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;  // compact
        auto whole = parseJSON(text);
        ASSERT_TRUE(whole);
        EXPECT_EQ((*whole)["attempts"], Value(0));
        EXPECT_EQ((*whole)["enqueuedAt"], Value(1000 + std::int64_t(i)));
    }
}
