// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePublishService.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishItemRow.h"
#include "Publish/UI/PublishView.h"
#include "Publish/UI/PublishWindowController.h"
#include "Publish/WebPublishActivity.h"
#include "Publish/Window/PublishSheetTexts.h"
#include "support/LayoutChecks.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace vt {
namespace {

using Kind = PublishViewModel::State::Kind;
using test::FakePublishService;

// Builds paths only; no file is created. photos(3) gives IMG_4810.CR3, IMG_4811.CR3 and
// IMG_4812.CR3, all in the folder "Trip". The album title tests expect that folder name as the
// title, so changing it here breaks them.
std::vector<std::filesystem::path> photos(std::size_t count) {
    std::vector<std::filesystem::path> urls;
    for (std::size_t i = 0; i < count; ++i) urls.emplace_back("/photos/Trip/IMG_" + std::to_string(4810 + i) + ".CR3");
    return urls;
}

// Keeps the order of the buttons, so a comparison with a list checks their order as well as their
// texts.
QStringList titles(const std::vector<QPushButton*>& buttons) {
    QStringList list;
    for (auto* b : buttons) list << b->text();
    return list;
}

// Runs the real controller, view and model against a fake service. A test opens a window, plays
// the service's answers by hand through answerAccount, progress and complete, then reads labels,
// buttons and the recording members below. The hooks live in one static set of services that the
// controller uses for whichever window is open, and they capture this fixture, so they are filled
// before each test and emptied after it.
class PublishWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt widgets can't be built without an application object, so this comes before anything
        // that could open a window.
        test::uiTestApplication();
        auto& s = PublishWindowController::services();
        // Starts from an empty set, so a hook added here later can't be left over from another
        // test.
        s = {};
        // Hands out the fixture's one fake on each call. That is how a test can answer for a
        // window that the controller built by itself, and still answer after that window has
        // closed.
        s.service = [this] { return service; };
        s.environment.copyToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        s.environment.log = [this](const std::string& line) { logLines.push_back(line); };
        // The store, the activity and the defaults are passed as plain pointers to members of the
        // fixture. The window must therefore be gone before the fixture is destroyed, which
        // TearDown sees to.
        s.environment.store = &store;
        s.environment.activity = &activity;
        s.view.defaults = &defaults;
        s.view.openLink = [this](const std::string& link) { opened.push_back(link); };
        // Reads the flag when the hook is called, so a test can still change it after SetUp, as
        // long as it does so before the state that shows the note.
        s.view.isDevelopmentEnvironment = [this] { return development; };
        s.beep = [this] { ++beeps; };
    }
    // The order matters: close the window, run the deletions that closing posted, and only then
    // empty the services, since a closing window may still call the hooks.
    void TearDown() override {
        if (auto* open = PublishWindowController::current()) open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PublishWindowController::services() = {};
    }
    // Leaves the window in its checking state, with the account not yet answered. The count must
    // be above zero, because show() opens nothing for an empty list and the dereference would then
    // be of a null pointer. A window already open for the same destination is kept with its old
    // photos, so a test closes it first.
    PublishWindowController& open(std::size_t count, PublishDestination destination = PublishDestination::publicWeb) {
        PublishWindowController::show(photos(count), destination);
        return *PublishWindowController::current();
    }
    // An empty answer means that the account check found no error, which takes the window from
    // checking to ready.
    PublishWindowController& openReady(std::size_t count,
                                       PublishDestination destination = PublishDestination::publicWeb) {
        auto& controller = open(count, destination);
        service->answerAccount({});
        return controller;
    }
    // Runs the queued showing of new footer widgets and the deletion of the old ones.
    static void deferredDeletes() {
        // No event loop is running in a test, and processEvents() alone can then leave
        // deleteLater() requests in the queue, so these are sent by name in a second step.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Reads the first label of that name which isn't hidden. Old and new widgets can share a name
    // until the old ones are deleted, so pending deletions run first. isVisibleTo() asks whether
    // the label would show if the root did, so it also works for a window that isn't on screen. No
    // match gives an empty string, which tests use to check that a note is absent.
    static QString text(QWidget* root, const char* name) {
        deferredDeletes();
        for (auto* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (label->isVisibleTo(root)) return label->text();
        return {};
    }
    // The key as typed into the title field, which leaves Return and Escape to the sheet.
    static void press(QWidget* window, Qt::Key key) {
        // The window must hold the title field, even in states where it is disabled, because the
        // field is looked up again for each key.
        QTest::keyClick(window->findChild<QLineEdit*>("AlbumTitle"), key);
        deferredDeletes();
    }

    std::shared_ptr<FakePublishService> service = std::make_shared<FakePublishService>();
    // Declared before the defaults, whose initialiser uses its path; members are initialised in
    // the order of their declaration.
    test::TempDir dir;
    platform::UserDefaults defaults{"vt.publish.window.tests", dir.path()};
    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    std::vector<std::string> pasteboard, logLines, opened;
    bool development = false;
    int beeps = 0;
};

// Follows one window from checking through ready to publishing. The same view pointer serves
// throughout, since a change of state replaces the contents and not the view.
TEST_F(PublishWindowTest, OpeningChecksTheAccountAndTheButtonsFollowTheState) {
    auto& controller = open(3);
    EXPECT_EQ(controller.window()->windowTitle(), "Publish Photos Online");
    ASSERT_EQ(service->accountChecks.size(), 1u);
    PublishView* view = controller.view();
    EXPECT_EQ(text(view, "StatusMessage"), "Checking your cloud account…");
    EXPECT_EQ(titles(view->buttons()), QStringList({"Cancel", "Publish"}));
    // The default button is already there while the account is being checked, but disabled, so
    // Return can't start a run before the answer arrives.
    EXPECT_FALSE(view->defaultButton()->isEnabled());

    service->answerAccount({});
    deferredDeletes();
    EXPECT_TRUE(view->defaultButton()->isEnabled());
    EXPECT_EQ(text(view, "CountLine"), "3 photos");

    press(controller.window(), Qt::Key_Return);
    ASSERT_EQ(service->publishes.size(), 1u);
    EXPECT_EQ(titles(view->buttons()), QStringList({"Cancel"}));
    EXPECT_EQ(text(view, "StatusMessage"), "Publishing… keep this window open.");
    EXPECT_FALSE(view->findChild<QLineEdit*>("AlbumTitle")->isEnabled());
    // The count line changes its form with the run: "3 photos" before it, "0 of 3 photos uploaded"
    // from its first moment.
    EXPECT_EQ(text(view, "CountLine"), "0 of 3 photos uploaded");

    press(controller.window(), Qt::Key_Escape);  // cancels the run, the window stays
    EXPECT_EQ(service->cancels, 1);
    EXPECT_EQ(PublishWindowController::current(), &controller);
}

TEST_F(PublishWindowTest, ABlockedAccountOffersOnlyCancel) {
    auto& controller = open(2);
    service->answerAccount(PublishError::notSignedIn());
    deferredDeletes();
    PublishView* view = controller.view();
    EXPECT_EQ(text(view, "StatusMessage"), "Sign in to the cloud store to publish galleries.");
    EXPECT_FALSE(view->defaultButton()->isEnabled());
    // Return reaches a disabled default button, so nothing is sent to the service.
    press(controller.window(), Qt::Key_Return);
    EXPECT_TRUE(service->publishes.empty());
    // With no run to cancel, the same key that only stops an upload in the publishing state closes
    // the window here. The log stays empty because its line belongs to closing during an upload.
    press(controller.window(), Qt::Key_Escape);
    EXPECT_EQ(PublishWindowController::current(), nullptr);
    EXPECT_TRUE(logLines.empty());
}

// Both failures show the same two buttons, so the titles can't tell them apart. Pressing Return
// does: it starts a new run after a network error and does nothing after an exceeded quota.
TEST_F(PublishWindowTest, RetryIsTheDefaultOnlyAfterANetworkFailure) {
    for (const bool network : {true, false}) {
        auto& controller = openReady(1);
        PublishView* view = controller.view();
        view->model().publish(PublishSizeOption::web);
        // The fake is shared by both rounds and keeps its list. In the first round the count goes
        // from 1 to 2 on Return; in the second it is 3 before the key and must still be 3 after
        // it.
        const std::size_t before = service->publishes.size();
        service->complete(network ? PublishError::network() : PublishError::quotaExceeded());
        deferredDeletes();
        EXPECT_EQ(titles(view->buttons()), QStringList({"Close", "Retry"}));
        press(controller.window(), Qt::Key_Return);
        EXPECT_EQ(service->publishes.size(), before + (network ? 1 : 0)) << network;
        // Return has started a second run in the network round. It has to end first, or the Escape
        // below would cancel that run instead of closing the window.
        if (network) service->complete(PublishError::quotaExceeded());
        deferredDeletes();
        press(controller.window(), Qt::Key_Escape);  // Close
        EXPECT_EQ(PublishWindowController::current(), nullptr);
        deferredDeletes();
    }
}

TEST_F(PublishWindowTest, SuccessShowsTheDonePanelAndReturnCloses) {
    development = true;
    auto& controller = openReady(3);
    PublishView* view = controller.view();
    view->model().publish(PublishSizeOption::web);
    // Progress is reported per photo by its index. Marking 0, 1 and 2 as done is what makes the
    // count line read "3 of 3".
    for (std::size_t i = 0; i < 3; ++i) service->progress(i, PublishPhase::done());
    const auto entry = test::sampleGalleryEntry();
    service->complete(entry);
    deferredDeletes();
    EXPECT_EQ(text(view, "StatusMessage"), "Published — link copied to the clipboard");
    EXPECT_EQ(text(view, "Link"), QString::fromStdString(entry.link));
    EXPECT_EQ(text(view, "DoneNote"), "It's a web page: it opens in any browser, with no app.");
    EXPECT_FALSE(text(view, "DevelopmentNote").isEmpty());
    EXPECT_EQ(text(view, "CountLine"), "3 of 3 photos uploaded");
    EXPECT_EQ(titles(view->buttons()), QStringList({"Copy Link", "Open Link", "Done"}));
    // One single entry shows that finishing the run copied the link once, without a click on Copy
    // Link.
    EXPECT_EQ(pasteboard, std::vector<std::string>{entry.link});
    EXPECT_EQ(store.entries->size(), 1u);

    // Index 1 is Open Link, by the order checked above. The click goes through the openLink hook,
    // so no browser starts.
    view->buttons()[1]->click();
    EXPECT_EQ(opened, std::vector<std::string>{entry.link});
    press(controller.window(), Qt::Key_Escape);  // no cancel action in done
    EXPECT_EQ(PublishWindowController::current(), &controller);
    // Done is the default button in this state, so Return closes the window that Escape left open.
    press(controller.window(), Qt::Key_Return);
    EXPECT_EQ(PublishWindowController::current(), nullptr);
}

TEST_F(PublishWindowTest, TheDevelopmentNoteIsOnlyForAPublicWebGalleryInADevelopmentBuild) {
    struct Case {
        bool development;
        PublishedGalleryKind kind;
        bool shown;
    };
    // Each case opens a share window, whatever kind of entry the service then returns. The first
    // case expects the note all the same, so it must follow the kind of the published gallery and
    // not the destination of the window.
    for (const Case c : {Case{true, PublishedGalleryKind::publicWeb, true}, Case{false, PublishedGalleryKind::publicWeb, false},
                         Case{true, PublishedGalleryKind::iCloudShare, false}}) {
        development = c.development;
        auto& controller = openReady(1, PublishDestination::iCloudShare);
        controller.view()->model().publish(PublishSizeOption::web);
        service->complete(test::sampleGalleryEntry(c.kind));
        // A hidden note and a missing one both read as empty text, so this covers either way of
        // leaving it out.
        EXPECT_EQ(!text(controller.view(), "DevelopmentNote").isEmpty(), c.shown);
        controller.close();
        deferredDeletes();
    }
}

TEST_F(PublishWindowTest, TheSizePickerReadsAndStoresTheRawValue) {
    struct Case {
        const char* stored;
        int shownIndex;
    };
    // "original" and "fullRes" both select the second item. "web" selects the first, and so does
    // "huge", a value that matches no option.
    for (const Case c : {Case{"original", 1}, Case{"fullRes", 1}, Case{"web", 0}, Case{"huge", 0}}) {
        // Stored before the window opens, because the picker's index is checked straight after
        // opening, with no further change to the defaults.
        defaults.set(PublishView::sizeOptionKey, Value(std::string(c.stored)));
        auto& controller = open(1, PublishDestination::iCloudShare);
        auto* picker = controller.view()->findChild<QComboBox*>("SizePicker");
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->currentIndex(), c.shownIndex) << c.stored;
        controller.close();
        deferredDeletes();
    }
    auto& controller = openReady(1, PublishDestination::iCloudShare);
    auto* picker = controller.view()->findChild<QComboBox*>("SizePicker");
    // Emits the signal that Qt sends when a user picks an item; setCurrentIndex() would not emit
    // it. The stored value must follow the index that the signal carries.
    picker->activated(0);
    EXPECT_EQ(defaults.string(PublishView::sizeOptionKey), "web");
    picker->activated(1);
    // The older spelling "original" is still read, as the loop above shows, but the second item is
    // written as "fullRes".
    EXPECT_EQ(defaults.string(PublishView::sizeOptionKey), "fullRes");
    controller.view()->defaultButton()->click();
    EXPECT_EQ(service->publishes.back().size, PublishSizeOption::fullRes);
}

TEST_F(PublishWindowTest, APublicWebWindowHasNoPickersAndSendsWebWhateverIsStored) {
    // In a share window this value selects full resolution, so a run that still sends the web size
    // shows that a public web window doesn't use it.
    defaults.set(PublishView::sizeOptionKey, Value(std::string("original")));
    auto& controller = openReady(2);
    EXPECT_EQ(controller.view()->findChild<QComboBox*>("SizePicker"), nullptr);
    EXPECT_EQ(controller.view()->findChild<QComboBox*>("AccessPicker"), nullptr);
    // With no picker to click, the access is set on the model directly. The run must send
    // anyoneWithLink even so.
    controller.viewModel().linkAccess.set(PublishLinkAccess::invitedOnly);
    controller.view()->defaultButton()->click();
    EXPECT_EQ(service->publishes.back().size, PublishSizeOption::web);
    EXPECT_EQ(service->publishes.back().linkAccess, PublishLinkAccess::anyoneWithLink);
}

// Invited people are found by the address or number of their cloud-store account, not by an
// account of another platform.
TEST_F(PublishWindowTest, TheInvitedOnlyNoteSaysWhomToInviteBy) {
    auto& controller = openReady(1, PublishDestination::iCloudShare);
    controller.viewModel().linkAccess.set(PublishLinkAccess::invitedOnly);
    EXPECT_EQ(text(controller.view(), "Explanation"),
              "Only people you invite by the email address or phone number of their account on the cloud store can "
              "open it. Invite them from Share ▸ Published Galleries… once it's published.");
}

TEST_F(PublishWindowTest, CountLinesAndPercentages) {
    auto& controller = openReady(1);
    PublishView* view = controller.view();
    EXPECT_EQ(text(view, "CountLine"), "1 photo");
    view->model().publish(PublishSizeOption::web);
    // The noun follows the total and not the number uploaded: "0 of 1 photo", but "2 of 5 photos"
    // below.
    EXPECT_EQ(text(view, "CountLine"), "0 of 1 photo uploaded");
    controller.close();
    deferredDeletes();

    auto& five = openReady(5);
    five.viewModel().publish(PublishSizeOption::web);
    service->progress(0, PublishPhase::done());
    service->progress(1, PublishPhase::done());
    EXPECT_EQ(text(five.view(), "CountLine"), "2 of 5 photos uploaded");
    // A cancelled run goes back to the plain count. The two finished photos are no longer
    // mentioned.
    service->complete(PublishError::cancelled());
    EXPECT_EQ(text(five.view(), "CountLine"), "5 photos");

    // 0.996 is 99.6 percent and rounds to 100; 0.125 is 12.5 and rounds up to 13. Fractions
    // outside 0 to 1 are held at the ends, so 1.7 shows 100% and -0.2 shows 0%.
    const std::pair<double, const char*> percents[] = {{0.996, "100%"}, {0.125, "13%"}, {1.7, "100%"}, {-0.2, "0%"}, {0.5, "50%"}};
    for (const auto& [fraction, shown] : percents) EXPECT_EQ(uploadPercentText(fraction), shown) << fraction;

    // The bar has its own scale, on which a full upload is 1000. The fraction 1.7 must be limited
    // to 1 for the bar as well as for the text, or the two would disagree.
    PublishItemRow row({0, "/photos/Trip/IMG_1.CR3", PublishPhase::uploading(1.7)});
    EXPECT_EQ(row.findChild<QProgressBar*>("UploadBar")->value(), 1000);
    EXPECT_EQ(row.findChild<QLabel*>("Percent")->text(), "100%");
    // The same row widget is given a new item, so it has to go from uploading to failed in place.
    // The message's width is capped, while the tooltip carries the whole reason on a line below
    // the path.
    row.setItem({0, "/photos/Trip/IMG_1.CR3", PublishPhase::failed("Too large")});
    EXPECT_EQ(row.toolTip(), "/photos/Trip/IMG_1.CR3\nToo large");
    EXPECT_LE(row.findChild<QWidget*>("FailureMessage")->maximumWidth(), 200);
}

TEST_F(PublishWindowTest, ATitleOfSpacesIsReplacedAndShown) {
    auto& controller = openReady(2);
    auto* field = controller.view()->findChild<QLineEdit*>("AlbumTitle");
    // The suggested title is the name of the folder that holds the photos.
    EXPECT_EQ(field->text(), "Trip");
    field->clear();
    QTest::keyClicks(field, "   ");
    // The model keeps the spaces as typed. The replacement waits until the run starts, so the
    // field isn't rewritten under the user's hands.
    EXPECT_EQ(controller.viewModel().title.get(), "   ");
    controller.view()->defaultButton()->click();
    EXPECT_EQ(field->text(), "Trip");
    EXPECT_EQ(service->publishes.back().title, "Trip");
}

TEST_F(PublishWindowTest, ShowRules) {
    // An empty list opens no window and makes no beep; the beep is for a request refused during a
    // run.
    PublishWindowController::show({}, PublishDestination::publicWeb);
    EXPECT_EQ(PublishWindowController::current(), nullptr);
    EXPECT_EQ(beeps, 0);

    auto& first = openReady(2);
    PublishWindowController::show(photos(5), PublishDestination::publicWeb);  // same destination
    EXPECT_EQ(PublishWindowController::current(), &first);
    // The window keeps its own two photos; the five of the second request are dropped.
    EXPECT_EQ(first.viewModel().urls().size(), 2u);

    first.viewModel().publish(PublishSizeOption::web);
    PublishWindowController::show(photos(1), PublishDestination::iCloudShare);  // publishing: beep, same window
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(PublishWindowController::current(), &first);
    EXPECT_EQ(first.viewModel().state->kind, Kind::publishing);
    // The run must end here. While it lasts, the next request would beep again and leave the first
    // window in place.
    service->complete(PublishError::cancelled());

    PublishWindowController::show(photos(1), PublishDestination::iCloudShare);  // other destination replaces
    deferredDeletes();
    // The first window has been replaced, so its reference must not be used from here on. The
    // title and the number of photos identify the new one.
    PublishWindowController* second = PublishWindowController::current();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->window()->windowTitle(), "Share Gallery via the Cloud Store");
    EXPECT_EQ(second->viewModel().urls().size(), 1u);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(PublishWindowTest, ClosingWhilePublishingLogsOnceAndCancels) {
    auto& controller = openReady(3);
    controller.viewModel().publish(PublishSizeOption::web);
    controller.window()->close();
    // The second close comes before any deferred deletion has been run, so the controller can
    // still be used. It must add neither a second log line nor a second cancel.
    controller.window()->close();
    EXPECT_EQ(logLines, std::vector<std::string>{"📡 PUBLISH: window closed during the upload → cancelling"});
    EXPECT_EQ(service->cancels, 1);
    EXPECT_EQ(PublishWindowController::current(), nullptr);
    deferredDeletes();
    service->complete(PublishError::cancelled());  // the late answer reaches no model
    // The activity belongs to the fixture and outlives the window, so paths left in it would still
    // count as uploading after the run has ended.
    EXPECT_TRUE(activity.uploadingPaths->empty());
}

// The cancel came too late: the run saved its last records and succeeded after the window
// closed. The gallery is online, so it is listed, where it can be unpublished.
TEST_F(PublishWindowTest, AGalleryThatWentOnlineAfterTheWindowClosedIsListed) {
    auto& controller = openReady(2);
    controller.view()->defaultButton()->click();
    ASSERT_EQ(controller.viewModel().state->kind, Kind::publishing);
    controller.window()->close();
    deferredDeletes();
    ASSERT_EQ(PublishWindowController::current(), nullptr);
    // The cancel was asked for, yet the run below still answers with a gallery. The answer decides
    // what is stored, not the request.
    EXPECT_EQ(service->cancels, 1);
    const auto entry = test::sampleGalleryEntry();
    // Neither window nor model is left to receive this result. The entry has to reach the store by
    // a path that depends on neither of them.
    service->complete(entry);
    ASSERT_EQ(store.entries->size(), 1u);
    EXPECT_EQ(store.entries->at(0).id, entry.id);
    EXPECT_EQ(store.entries->at(0).link, entry.link);
}

TEST_F(PublishWindowTest, ClosingWhileCheckingChangesNothingLater) {
    auto& controller = open(1);
    controller.close();
    deferredDeletes();
    // The account answer arrives after the window's deletion. It must not reopen anything, and as
    // no upload was running there is nothing to log.
    service->answerAccount({});
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(PublishWindowController::current(), nullptr);
}

TEST_F(PublishWindowTest, TheFrameIsSavedUnderItsAutosaveName) {
    auto& controller = openReady(1);
    controller.window()->resize(600, 500);
    // The frame is stored as soon as the size changes; the window hasn't been closed yet.
    EXPECT_TRUE(defaults.string("NSWindow Frame PublishWindow").has_value());
    controller.close();
    // Runs the deletion of the old window first, so the size checked below can only have come from
    // the stored frame.
    deferredDeletes();
    auto& again = open(1);
    EXPECT_EQ(again.window()->size(), QSize(600, 500));
}

TEST_F(PublishWindowTest, CtrlWClosesItAndEscapeStaysTheSheetsCancel) {
    auto& controller = openReady(2);
    QWidget* window = controller.window();
    window->show();
    // Waits until the window is really on screen, so that the keys below reach it as they would in
    // use.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    controller.viewModel().publish(PublishSizeOption::web);
    service->complete(test::sampleGalleryEntry());
    press(window, Qt::Key_Escape);  // nothing to cancel once done: the window stays
    EXPECT_NE(PublishWindowController::current(), nullptr);
    // Sent directly because press() takes no modifiers. Starting from the title field shows that a
    // focused text field doesn't swallow the shortcut.
    QTest::keyClick(window->findChild<QLineEdit*>("AlbumTitle"), Qt::Key_W, Qt::ControlModifier);
    deferredDeletes();
    EXPECT_EQ(PublishWindowController::current(), nullptr);
}

// Each state's texts fit at the opening size and in a large and a small maximised window.
TEST_F(PublishWindowTest, TextsFitAndNothingOverlapsInEachStateAndSize) {
    development = true;
    auto& c = openReady(3, PublishDestination::iCloudShare);
    QWidget* window = c.window();
    window->show();
    // The first size is read before any resizing and is the one that check() goes back to, so each
    // state starts from the opening size.
    const QSize sizes[] = {window->size(), {1600, 970}, {1024, 670}};
    auto check = [&](const char* state) {
        for (const QSize& size : sizes) {
            window->resize(size);
            deferredDeletes();
            // Gives names such as "publish-ready-1600x970", used both for a failure message and
            // for the screenshot, so a reported problem can be matched to its picture.
            const std::string name = std::string("publish-") + state + "-" + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            // Comparing with an empty list, rather than testing for emptiness, makes a failure
            // print the problems themselves.
            EXPECT_EQ(test::layoutProblems(window), std::vector<std::string>{}) << name;
            test::saveScreenshot(window, name);
        }
        window->resize(sizes[0]);
    };
    check("ready");
    c.viewModel().publish(PublishSizeOption::web);
    // Puts the three rows in three phases at once, so one pass covers the layouts of a finished,
    // an uploading and an exporting photo.
    service->progress(0, PublishPhase::done());
    service->progress(1, PublishPhase::uploading(0.42));
    service->progress(2, PublishPhase::exporting());
    check("publishing");
    service->progress(1, PublishPhase::failed("The photo could not be exported."));
    service->complete(PublishError::network());
    check("failed");
}

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<prefix> writes the window in each state.
TEST_F(PublishWindowTest, Screenshots) {
    const char* prefix = std::getenv("VANTREL_SCREENSHOT");
    // Skipped unless the variable is set, so a normal test run writes no files.
    if (!prefix) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write them";
    development = true;
    auto save = [&](PublishWindowController& c, const char* state) {
        // Contents replaced by the last change are deleted first, then the remaining events are
        // handled, so the picture shows neither old widgets nor an unfinished layout.
        deferredDeletes();
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.window()->grab().save(QString::fromLocal8Bit(prefix) + "-" + state + ".png"));
    };
    const std::filesystem::path fixtures = test::fixturesDir();
    // Image files from the fixtures folder, unlike the paths from photos(), which have no files
    // behind them. The account is left unanswered until the checking state has been saved.
    PublishWindowController::show({fixtures / "pillow-9.4.0/xmp_test.jpg", fixtures / "exiv2-0.27.6/exiv2-bug937.jpg",
                                   fixtures / "vips-8.14.1/rotation/1.jpg"},
                                  PublishDestination::publicWeb);
    auto& c = *PublishWindowController::current();
    save(c, "checking");
    service->answerAccount({});
    save(c, "ready");
    c.viewModel().publish(PublishSizeOption::web);
    service->progress(0, PublishPhase::done());
    service->progress(1, PublishPhase::uploading(0.42));
    service->progress(2, PublishPhase::exporting());
    save(c, "publishing");
    service->progress(1, PublishPhase::done());
    service->progress(2, PublishPhase::done());
    service->complete(test::sampleGalleryEntry());
    save(c, "done");
    c.close();
    deferredDeletes();
    // The failed state is taken in a new window, since the first one ended with a published
    // gallery. One photo is done, one has failed and the third has had no progress when the run
    // ends.
    auto& f = openReady(3, PublishDestination::iCloudShare);
    f.viewModel().publish(PublishSizeOption::web);
    service->progress(0, PublishPhase::done());
    service->progress(1, PublishPhase::failed("The photo could not be exported."));
    service->complete(PublishError::network());
    save(f, "failed");
}

}  // namespace
}  // namespace vt
