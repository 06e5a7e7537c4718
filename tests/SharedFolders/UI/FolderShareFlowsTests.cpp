// SPDX-License-Identifier: GPL-3.0-or-later
// The owner's sharing flows driving the real service on the embedded back end: the progress
// sheet, the confirmation, the development notice, the share dialog and the error alerts.
#include "OwnerTestWorld.h"
#include "RecordingPresenter.h"
#include "SharedFolders/Flows/FolderShareFlows.h"

#include <thread>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;

// Writes what the sheet shows into the shared event list.
class RecordingSheet final : public FolderShareProgressSheet {
public:
    // The event list is held by reference and belongs to the presenter. Sheet lines, alerts and
    // beeps therefore land in one sequence, which is what lets the tests check their order. The
    // presenter has to outlive the sheet.
    RecordingSheet(std::vector<std::string>& events, std::string title, std::shared_ptr<FolderShareProgressModel> model)
        : events_(events), title_(std::move(title)), model_(std::move(model)) {}
    void show() override {
        // The title must be pushed before note() runs, because note() reads the last event and the
        // list may be empty until then.
        events_.push_back("sheet " + title_);
        note();
        // Either number can change the subtitle, so both are watched, and note() drops the repeats
        // this causes.
        subscriptions_.push_back(model_->total.subscribe([this](std::int64_t) { note(); }));
        subscriptions_.push_back(model_->done.subscribe([this](std::int64_t) { note(); }));
    }
    void close() override {
        // A second close is ignored, so "sheet closed" appears once per sheet even if the flow
        // closes it again.
        if (closed_) return;
        closed_ = true;
        // Dropping the subscriptions first means that no late progress change can write a count
        // after "sheet closed".
        subscriptions_.clear();
        events_.push_back("sheet closed");
    }

private:
    void note() {
        const auto text = model_->subtitle();
        // Compares with the last event of any kind. Two updates giving the same text leave one
        // line, but the text is written again if a beep, for example, came in between.
        if (events_.back() != text) events_.push_back(text);
    }
    std::vector<std::string>& events_;
    std::string title_;
    std::shared_ptr<FolderShareProgressModel> model_;
    std::vector<platform::Subscription> subscriptions_;
    bool closed_ = false;
};

// The flows reach the outside through callbacks that either read a fixture member or append to the
// presenter's event list. A test can thus change the entitlement, the environment or the shared
// paths between calls, and then compare the list with the expected sequence.
class FolderShareFlowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        FolderShareFlowServices s;
        s.service = [this] { return w.service; };
        s.refreshBadges = [this] { events().push_back("refresh badges"); };
        s.sharedPaths = [this] { return sharedPaths; };
        s.makeProgressSheet = [this](const std::string& title, std::shared_ptr<FolderShareProgressModel> model) {
            return std::make_unique<RecordingSheet>(events(), title, std::move(model));
        };
        s.sharingEntitled = [this] { return entitled; };
        s.environment = [this] { return environment; };
        s.showShareDialog = [this](const cloud::Share& share, const std::filesystem::path& folder) {
            events().push_back("dialog " + share.title + " " + folder.filename().string());
        };
        s.showParticipantsWindow = [this](const std::filesystem::path& f) { events().push_back("people " + f.string()); };
        s.presenter = [this] { return presenter; };
        flows = std::make_unique<FolderShareFlows>(std::move(s));
    }

    std::vector<std::string>& events() { return presenter->events; }
    // Runs the main queue until the flow on the folder has answered.
    void finish(const std::filesystem::path& folder) {
        // Ends when the flow on this folder is over or after a million rounds, so a stuck flow
        // shows up as failed expectations and not as a hang.
        for (int i = 0; i < 1'000'000 && flows->flowRunning(folder); ++i) {
            platform::MainQueue::drain();
            std::this_thread::yield();
        }
        // The flow may have queued more main-queue work just before it stopped counting as
        // running; this last drain lets those events arrive before the test looks.
        platform::MainQueue::drain();
    }
    // For calls whose end is recognised by the recorded events rather than by flowRunning().
    // Running out of rounds is not reported here, so the caller has to check the result.
    void finishWhile(const std::function<bool()>& pending) {
        for (int i = 0; i < 1'000'000 && pending(); ++i) {
            platform::MainQueue::drain();
            std::this_thread::yield();
        }
    }

    World w;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::unique_ptr<FolderShareFlows> flows;
    std::set<std::string> sharedPaths;
    bool entitled = true;
    CloudKitEnvironment environment = CloudKitEnvironment::development;
};

TEST_F(FolderShareFlowsTest, ShareShowsProgressAndClosesTheSheetBeforeTheDialog) {
    w.seed("/Photos", 0);
    const auto trip = w.seed("/Photos/Trip", 3);
    flows->shareFolderWithProgress(w.url(trip));
    // A second flow on the same folder while the first runs.
    flows->shareFolderWithProgress(w.url(trip));
    flows->confirmStopSharing(w.url(trip));
    finish(w.url(trip));

    const auto& e = events();
    // Has to be fatal, as the entries below are read by index.
    ASSERT_GE(e.size(), 6u) << ::testing::PrintToString(e);
    EXPECT_EQ(e[0], "sheet Sharing \u201cTrip\u201d\u2026");
    EXPECT_EQ(e[1], "Preparing\u2026");
    // One beep for each of the two calls made while the first flow was running: the second share
    // and the request to stop sharing. Neither opens a sheet or an alert of its own.
    EXPECT_EQ(std::count(e.begin(), e.end(), "beep"), 2);
    const auto closed = std::find(e.begin(), e.end(), "sheet closed");
    ASSERT_NE(closed, e.end());
    // The last count before the sheet closed is the whole.
    auto lastCount = std::find_if(std::make_reverse_iterator(closed), e.rend(),
                                  [](const std::string& s) { return s.find(" / ") != std::string::npos; });
    // The search walks backwards from the entry just before "sheet closed", so it finds the latest
    // count and ignores whatever follows the closing.
    ASSERT_NE(lastCount, e.rend()) << ::testing::PrintToString(e);
    // Splits the count at its separator, which is three characters long: "3 / 3" gives "3" and
    // "3", while "2 / 3" would fail. Any text after the second number would also break the match.
    const auto slash = lastCount->find(" / ");
    EXPECT_EQ(lastCount->substr(0, slash), lastCount->substr(slash + 3));
    // Everything from the closing onwards is compared exactly, so an extra event or a changed
    // order fails. The sheet must be gone before the notice and the dialog appear.
    const std::vector<std::string> tail(closed, e.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"sheet closed", "refresh badges", "alert This is a development share",
                                              "dialog Trip Trip"}));
    // Sharing moves the folder into a zone of its own, named after its folder ID.
    EXPECT_EQ(w.zoneOf(trip), "shared-" + trip.row.folderID.string());
}

TEST_F(FolderShareFlowsTest, TheDevelopmentNoticeOnlyInDevelopmentAndNoDialogWithoutTheEntitlement) {
    const auto trip = w.seed("/Photos/Trip", 1);
    ASSERT_TRUE(w.service->shareBlocking(w.url(trip)));
    platform::MainQueue::drain();
    // Each call starts from an empty list and returns a copy, since auto drops the reference; the
    // result is unaffected by the next clear().
    auto options = [&] {
        events().clear();
        flows->openSharingOptions(w.url(trip));
        // The empty check must come first, because back() on an empty vector is undefined. The
        // wait ends once the dialog is the latest event, so a notice before it is included.
        finishWhile([&] { return events().empty() || events().back().rfind("dialog", 0) != 0; });
        return events();
    };
    // No progress sheet for the options.
    EXPECT_EQ(options(), (std::vector<std::string>{"alert This is a development share", "dialog Trip Trip"}));
    // The notice says which copies can open the link in terms of how they were built.
    EXPECT_EQ(presenter->alerts.back().message,
              "This copy of Vantrel works in the Development cloud database. Only someone running a development build "
              "of Vantrel can open this invitation \u2014 a production build looks in Production, finds nothing, and "
              "the link quietly does nothing at all.\n\nThe link you hand out is marked \u201c~development\u201d at "
              "the end so you can tell it apart later. That mark is ours; the cloud store ignores it.");
    environment = CloudKitEnvironment::production;
    EXPECT_EQ(options(), (std::vector<std::string>{"dialog Trip Trip"}));

    entitled = false;
    // Back to development on purpose: the empty list then shows that a missing entitlement holds
    // back the notice as well as the dialog.
    environment = CloudKitEnvironment::development;
    events().clear();
    flows->presentSharingPicker(*w.shareOf(trip), w.url(trip));
    EXPECT_TRUE(events().empty());
}

TEST_F(FolderShareFlowsTest, FailuresCloseTheSheetFirstThenAlert) {
    // This folder is created on disk but never seeded into the library, which is what makes both
    // flows below fail.
    const std::filesystem::path stranger = w.dir.path() / "Elsewhere" / "Loose";
    std::filesystem::create_directories(stranger);
    flows->shareFolderWithProgress(stranger);
    finish(stranger);
    const auto& e = events();
    // The first two entries are the sheet's title and its first subtitle, so the failure adds just
    // the closing and one alert, in that order.
    ASSERT_EQ(e.size(), 4u) << ::testing::PrintToString(e);
    EXPECT_EQ(e[2], "sheet closed");
    EXPECT_EQ(e[3], "alert \u201cLoose\u201d couldn't be shared");
    EXPECT_FALSE(presenter->alerts.back().message.empty());
    EXPECT_EQ(presenter->alerts.back().buttons, std::vector<std::string>{"OK"});

    events().clear();
    flows->openSharingOptions(stranger);
    // The options open no sheet, so the first event to appear is already the alert.
    finishWhile([&] { return events().empty(); });
    EXPECT_EQ(events(), std::vector<std::string>{"alert The sharing options couldn't be opened"});
}

TEST_F(FolderShareFlowsTest, StopSharingAsksFirstAndCancelChangesNothing) {
    const auto trip = w.seed("/Photos/Trip", 2);
    ASSERT_TRUE(w.service->shareBlocking(w.url(trip)));
    platform::MainQueue::drain();
    const std::string zone = w.zoneOf(trip);

    // The answer is an index into the alert's buttons, {"Stop Sharing", "Cancel"}, so 1 picks
    // Cancel.
    presenter->answers = {1};
    flows->confirmStopSharing(w.url(trip));
    // After Cancel there is no event to wait for. A fixed number of drains gives a stop that was
    // started by mistake the chance to show itself.
    for (int i = 0; i < 100; ++i) platform::MainQueue::drain();
    EXPECT_EQ(events(), std::vector<std::string>{"alert Stop sharing \u201cTrip\u201d?"});
    EXPECT_EQ(presenter->alerts.back().buttons, (std::vector<std::string>{"Stop Sharing", "Cancel"}));
    EXPECT_EQ(presenter->alerts.back().style, ShareAlert::Style::warning);
    EXPECT_EQ(w.zoneOf(trip), zone);

    events().clear();
    // No new answer is scripted after the one spent on Cancel, and the checks below need the flow
    // to go ahead this time.
    flows->confirmStopSharing(w.url(trip));
    finish(w.url(trip));
    ASSERT_GE(events().size(), 4u);
    // Entry 0 is the question, so the sheet comes second. The closing and the badge refresh must
    // be the last two events, with no alert after them.
    EXPECT_EQ(events()[1], "sheet Bringing \u201cTrip\u201d back\u2026");
    EXPECT_EQ(events()[events().size() - 2], "sheet closed");
    EXPECT_EQ(events().back(), "refresh badges");
    // Stopping brings the folder back from its own zone into the library zone.
    EXPECT_EQ(w.zoneOf(trip), VTSchema::libraryZoneName);
}

TEST_F(FolderShareFlowsTest, MenuItemsReachTheirFlows) {
    sharedPaths = {"/Photos/Trip"};
    flows->perform({"Manage People\u2026", FolderShareMenuItem::Action::manageFolder, true, "/Photos/Trip"});
    flows->perform({"Shared as part of", FolderShareMenuItem::Action::none, false, {}});
    // A real action and a folder, but the item is disabled, so nothing may happen. Together with
    // the item without an action above, this leaves a single event.
    flows->perform({"Share Folder\u2026", FolderShareMenuItem::Action::shareFolder, false, "/Photos/Trip"});
    EXPECT_EQ(events(), std::vector<std::string>{"people /Photos/Trip"});
}

}  // namespace
}  // namespace vt::test
