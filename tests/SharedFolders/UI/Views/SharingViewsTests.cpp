// SPDX-License-Identifier: GPL-3.0-or-later
// The progress sheet, the share dialog and the participants window offscreen;
// VANTREL_SCREENSHOTS=<dir> saves pictures of them.
#include "OwnerTestWorld.h"
#include "Platform/UI/PlainTextToolTip.h"
#include "RecordingPresenter.h"
#include "SharedFolders/Flows/FolderShareFlows.h"
#include "SharedFolders/UI/FolderShareDialog.h"
#include "SharedFolders/UI/FolderShareParticipantsWindow.h"
#include "SharedFolders/UI/QtShareAlertPresenter.h"
#include "SharedFolders/UI/FolderShareProgressSheetView.h"
#include "support/UITestApplication.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QPushButton>

#include <cstdlib>
#include <thread>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;

// Drives the sharing widgets as a user would, finding their parts by object name, and compares
// both the texts on screen and the share that the service then reports. Work comes back partly
// through Qt events and partly through the platform's main queue, so the waiting loops pump both
// until the model is idle. The participants fixture shares one folder, and the dialog fixture adds
// more users and a main window to it. Closed windows are deleted later, so tests deliver the
// deferred deletes themselves before they check that a window is gone.
void saveShot(QWidget* widget, const char* name) {
    const char* dir = std::getenv("VANTREL_SCREENSHOTS");
    if (!dir) return;
    // With the variable set to "/tmp/shots", the name "progress-sheet" is saved as
    // /tmp/shots/progress-sheet.png.
    widget->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

void processEvents() {
    // A Qt event can queue work on the main queue and that work can post new events, so the two
    // are run in turn several times. Five rounds do not wait for other threads; callers that
    // depend on those loop around this function.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        platform::MainQueue::drain();
    }
}

TEST(FolderShareProgressSheetView, PreparingThenCountsAndOnlyTheFlowClosesIt) {
    // Qt needs the application object before the first widget is made.
    uiTestApplication();
    auto model = std::make_shared<FolderShareProgressModel>();
    model->title.set("Sharing \u201cTrip\u201d\u2026");
    {
        // No window to hang the sheet on: nothing shown, close harmless.
        FolderShareProgressSheetView orphan("Sharing", model);
        orphan.show();
        EXPECT_EQ(orphan.view(), nullptr);
        orphan.close();
    }
    // The sheet takes no parent argument and has to find a window by itself, so this one is made
    // only after the orphan case has run without it.
    QMainWindow parent;
    parent.resize(600, 400);
    parent.show();
    processEvents();
    FolderShareProgressSheetView sheet("Sharing \u201cTrip\u201d\u2026", model);
    sheet.show();
    ASSERT_NE(sheet.view(), nullptr);
    EXPECT_EQ(sheet.view()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.view()->titleText(), QString::fromUtf8("Sharing \u201cTrip\u201d\u2026"));
    EXPECT_EQ(sheet.view()->subtitleText(), QString::fromUtf8("Preparing\u2026"));
    EXPECT_TRUE(sheet.view()->indeterminate());
    // A total of 0 gives no fraction to draw, so the bar stays indeterminate; the first total
    // above 0 switches it to a count, "0 / 1". No events are pumped between these steps, so the
    // view has to follow a set at once.
    model->done.set(0);
    model->total.set(0);
    EXPECT_TRUE(sheet.view()->indeterminate());
    model->total.set(1);
    EXPECT_EQ(sheet.view()->subtitleText(), QStringLiteral("0 / 1"));
    EXPECT_FALSE(sheet.view()->indeterminate());
    model->done.set(12);
    model->total.set(340);
    EXPECT_EQ(sheet.view()->subtitleText(), QStringLiteral("12 / 340"));
    saveShot(sheet.view(), "progress-sheet");

    // The user cannot dismiss it.
    sheet.view()->close();
    // Gives anything the refused close might have queued a chance to take effect before the
    // checks.
    processEvents();
    ASSERT_NE(sheet.view(), nullptr);
    EXPECT_TRUE(sheet.view()->isVisible());
    // Closing through the sheet object, unlike closing the widget, takes the view away: view() is
    // null straight afterwards, and a second close finds nothing left to do.
    sheet.close();
    EXPECT_EQ(sheet.view(), nullptr);
    sheet.close();
}

class ParticipantsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiTestApplication();
        ASSERT_TRUE(w.ready());
        trip = w.seed("/Photos/Trip", 1);
        ASSERT_TRUE(w.service->shareBlocking(w.url(trip)));
        platform::MainQueue::drain();
    }
    // refreshBadges stays unset here, and the repair test of this fixture runs with it that way.
    FolderShareParticipantsModel::Services services() {
        FolderShareParticipantsModel::Services s;
        s.service = [this] { return w.service; };
        s.environment = [] { return CloudKitEnvironment::development; };
        s.copyText = [this](const std::string& text) { copied.push_back(text); };
        return s;
    }
    void waitForState(FolderShareParticipantsWindow* window) {
        // A new window has no state until its first load answers, hence the first condition. After
        // a click the old state is still there, so the wait works only if the click has already
        // made the model busy; otherwise the loop ends at once on old data.
        for (int i = 0; i < 1'000'000 && (!window->model().view->state || window->model().view->busy); ++i) {
            processEvents();
            std::this_thread::yield();
        }
        // One more pump after the model is idle, so that the widgets have caught up before a test
        // looks for them.
        processEvents();
    }
    // Invites a user the directory knows by the display name.
    void invite(const std::string& user, const std::string& displayName) {
        // Opened on the test server's own root and in its development folder, so that the service
        // finds this address, with this display name, when it adds the participant below.
        auto backend = cloud::embedded::EmbeddedBackend::open(
            {w.server.root() / cloud::folderName(cloud::Environment::development), user, nullptr},
            {user + "@example.com", displayName, ""});
        ASSERT_TRUE(backend);
        // Permission 2 is the value the widgets show as "Can view"; 3 is "Can edit".
        ASSERT_TRUE(w.service->addParticipantBlocking(user + "@example.com", 2, w.url(trip)));
    }

    World w;
    SeededFolder trip;
    std::vector<std::string> copied;
};

TEST_F(ParticipantsWindowTest, OneWindowPerFolderShowingPeersAsPlainText) {
    // A peer's name that looks like markup.
    invite("mallory", "<b>x</b>");
    auto* window = FolderShareParticipantsWindow::show(w.url(trip), services(), {});
    // Windows are kept per folder, and the path with a trailing slash has to lead back to the
    // first window, not to a second one.
    auto* again = FolderShareParticipantsWindow::show(w.url(trip).string() + "/", services(), {});
    EXPECT_EQ(window, again);
    waitForState(window);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("\u201cTrip\u201d \u2014 Shared With"));

    const auto names = window->findChildren<QLabel*>(QStringLiteral("ParticipantName"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    // A label left to guess the format would draw a bold x here; the tags have to appear as typed.
    EXPECT_EQ(names[0]->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("ParticipantStatus"))->text(),
              QString::fromUtf8("Invitation sent"));
    auto* picker = window->findChild<QComboBox*>(QStringLiteral("ParticipantPermission"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Can view"));
    // Who can open a development link is a matter of how this copy was built, nothing else.
    auto* caption = window->findChild<QLabel*>(QStringLiteral("DevelopmentCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QString::fromUtf8("Development share: the “~development” at the end is ours "
                                                 "— the cloud store ignores it. Only a development build of "
                                                 "Vantrel can open this link."));
    saveShot(window, "participants-window");

    // Choosing "Can edit" reaches the share.
    picker->setCurrentIndex(1);
    // Qt emits activated only when a user picks an entry, not when the index is set from code, so
    // the test emits it to stand in for the choice.
    emit picker->activated(1);
    waitForState(window);
    // Asked of the service and not of the window, so the check covers the stored share and not
    // just what the picker displays.
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->nonOwnerParticipants().at(0).permission, 3);

    window->findChild<QPushButton*>(QStringLiteral("CopyLink"))->click();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_NE(copied[0].find("~development"), std::string::npos);

    // Buttons are looked up again after a wait, because rows belonging to an earlier state may be
    // gone by then.
    window->findChild<QPushButton*>(QStringLiteral("ParticipantRemove"))->click();
    waitForState(window);
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("EmptyText")), nullptr);

    window->close();
    processEvents();
    // Without a running event loop processEvents leaves deferred deletes in the queue, so they are
    // sent explicitly; existing() answers null once the window has been destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FolderShareParticipantsWindow::existing(w.url(trip)), nullptr);
}

TEST_F(ParticipantsWindowTest, EscAndCtrlWCloseIt) {
    // The modifiers are spelled out as Qt::KeyboardModifiers in both pairs because a braced list
    // needs elements of one type.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        // Reads "Esc" or "Ctrl+W" and tells in a failure message which round it came from.
        const std::string name = QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
        // The key may lead to the window's deletion, and a QPointer turns null then where a plain
        // pointer would dangle.
        QPointer<FolderShareParticipantsWindow> window = FolderShareParticipantsWindow::show(w.url(trip), services(), {});
        waitForState(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name;
        // The key goes to the focused child where there is one, so closing has to work from inside
        // the window's controls as well. Otherwise the window gets it directly.
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.data(), key, modifiers);
        EXPECT_TRUE(!window || !window->isVisible()) << name;
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The second round needs a fresh window, so the first has to be gone by now; show would
        // hand back one that still exists.
        EXPECT_EQ(FolderShareParticipantsWindow::existing(w.url(trip)), nullptr) << name;
    }
}

class ShareDialogTest : public ParticipantsWindowTest {
protected:
    void SetUp() override {
        // The base goes first: it creates the application, the world and the shared folder that
        // the lines below rely on.
        ParticipantsWindowTest::SetUp();
        // A peer whose display name looks like markup, and one known by a phone number.
        auto mallory = cloud::embedded::EmbeddedBackend::open(
            {w.server.root() / cloud::folderName(cloud::Environment::development), "mallory", nullptr},
            {"mallory@example.com", "<b>x</b>", ""});
        ASSERT_TRUE(mallory);
        ASSERT_TRUE(w.server.open("carol", cloud::Environment::development, "+41 79 555 01 02"));
        // Made here: the application exists only from the base's set-up on.
        parent = std::make_unique<QMainWindow>();
        parent->resize(900, 600);
        parent->show();
        processEvents();
    }
    FolderShareDialogModel::Services dialogServices() {
        FolderShareDialogModel::Services s;
        s.service = [this] { return w.service; };
        s.environment = [] { return CloudKitEnvironment::development; };
        s.copyText = [this](const std::string& text) { copied.push_back(text); };
        return s;
    }
    // permission is the row in the picker and not the stored value: row 0, "Can view", is saved as
    // 2 and row 1, "Can edit", as 3.
    void inviteThrough(FolderShareDialog* dialog, const QString& address, int permission) {
        dialog->findChild<QLineEdit*>(QStringLiteral("InviteAddress"))->setText(address);
        dialog->findChild<QComboBox*>(QStringLiteral("InvitePermission"))->setCurrentIndex(permission);
        dialog->findChild<QPushButton*>(QStringLiteral("InviteAdd"))->click();
        // The click has to make the model busy at once, or the loop below would end before the
        // invitation has begun. A failure here leaves this helper only; the calling test carries
        // on.
        ASSERT_TRUE(dialog->model().view->busy);
        for (int i = 0; i < 1'000'000 && dialog->model().view->busy; ++i) {
            processEvents();
            std::this_thread::yield();
        }
        processEvents();
    }
    QLabel* errorLabel(FolderShareDialog* dialog) { return dialog->findChild<QLabel*>(QStringLiteral("ShareDialogError")); }

    std::unique_ptr<QMainWindow> parent;
};

TEST_F(ShareDialogTest, LinkCopyInvitationsAndFailures) {
    const auto share = w.shareOf(trip);
    ASSERT_TRUE(share);
    // No parent is passed, so the dialog has to find the main window from set-up by itself. The
    // QPointer shows at the end whether the dialog was really deleted.
    QPointer<FolderShareDialog> dialog = FolderShareDialog::present(*share, w.url(trip), dialogServices());
    ASSERT_NE(dialog, nullptr);
    processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), parent.get());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Share \u201cTrip\u201d"));

    // The link as it is copied, and "Copy" through the clipboard presenter.
    auto* link = dialog->findChild<QLineEdit*>(QStringLiteral("InvitationLink"));
    EXPECT_TRUE(link->isReadOnly());
    EXPECT_TRUE(link->text().endsWith(QStringLiteral("~development")));
    dialog->findChild<QPushButton*>(QStringLiteral("CopyLink"))->click();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(QString::fromStdString(copied[0]), link->text());
    EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("SharePeopleEmpty")), nullptr);
    // The label exists even without an error and is merely hidden, so visibility is what counts. A
    // child of a hidden window is not visible either, which makes this check meaningful only while
    // the dialog is on screen.
    EXPECT_FALSE(errorLabel(dialog)->isVisible());

    // "Add" waits for an address.
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("InviteAdd"))->isEnabled());

    // By e-mail as "Can view": the peer's markup-like name shows literally.
    inviteThrough(dialog, QStringLiteral("mallory@example.com"), 0);
    EXPECT_FALSE(errorLabel(dialog)->isVisible()) << errorLabel(dialog)->text().toStdString();
    // An invitation that succeeds empties the field; the failing ones further down leave the
    // address there to be corrected.
    EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("InviteAddress"))->text().isEmpty());
    auto names = dialog->findChildren<QLabel*>(QStringLiteral("SharePersonName"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(names[0]->text(), QStringLiteral("<b>x</b>"));
    // Qt guesses whether a tooltip is rich text, so the address is expected in the form that
    // plainTextToolTip gives it.
    EXPECT_EQ(names[0]->toolTip(), platform::plainTextToolTip(QStringLiteral("mallory@example.com")));

    // By phone number as "Can edit".
    inviteThrough(dialog, QStringLiteral("+41 79 555 01 02"), 1);
    const auto permissions = dialog->findChildren<QLabel*>(QStringLiteral("SharePersonPermission"));
    ASSERT_EQ(permissions.size(), 2);
    EXPECT_EQ(permissions[1]->text(), QStringLiteral("Can edit"));
    // Read back from the service to show that both invitations reached the stored share, in the
    // order they were made.
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    const auto people = state->nonOwnerParticipants();
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].name, "<b>x</b>");
    EXPECT_EQ(people[0].permission, 2);
    EXPECT_EQ(people[1].name, "carol Tester");
    EXPECT_EQ(people[1].permission, 3);

    // Nobody by that address, then a save that fails: shown, the field kept, nothing saved.
    inviteThrough(dialog, QStringLiteral("nobody@example.com"), 0);
    EXPECT_TRUE(errorLabel(dialog)->isVisible());
    EXPECT_EQ(errorLabel(dialog)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(errorLabel(dialog)->text().startsWith(QString::fromUtf8("Nobody could be found as \u201cnobody@example.com\u201d")));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("InviteAddress"))->text(), QStringLiteral("nobody@example.com"));
    // dave exists, so his lookup succeeds and the failure can come only from the save. It is
    // scripted just before this invitation so that the earlier saves are not hit.
    ASSERT_TRUE(w.server.open("dave"));
    w.scripted->shareSaveFailure = cloud::CloudError(cloud::ErrorCode::networkFailure, "the line broke");
    inviteThrough(dialog, QStringLiteral("dave@example.com"), 0);
    EXPECT_TRUE(errorLabel(dialog)->isVisible());
    EXPECT_TRUE(errorLabel(dialog)->text().startsWith(QStringLiteral("The share couldn't be saved")));
    // The dialog and the service both still count two people, so the failed invitation left no row
    // behind and nothing in the share.
    EXPECT_EQ(dialog->findChildren<QLabel*>(QStringLiteral("SharePersonName")).size(), 2);
    EXPECT_EQ(w.service->shareStateBlocking(w.url(trip))->nonOwnerParticipants().size(), 2u);
    saveShot(dialog, "share-dialog");

    dialog->findChild<QPushButton*>(QStringLiteral("ShareDialogDone"))->click();
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog, nullptr);
}

TEST_F(ParticipantsWindowTest, AMissingShareOffersRepairAndNoLink) {
    ASSERT_TRUE(VTFolderShareCore::deleteShareBlocking(*w.shareOf(trip), *w.database));
    // Taken away before the window loads, so that its first state already comes without a share or
    // a link.
    w.entitled = false;
    auto* window = FolderShareParticipantsWindow::show(w.url(trip), services(), {});
    waitForState(window);
    EXPECT_NE(window->findChild<QPushButton*>(QStringLiteral("RepairSharing")), nullptr);
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("CopyLink")), nullptr);

    // Given back before the click, because a repair without it ends in an error and leaves the
    // folder unshared.
    w.entitled = true;
    window->findChild<QPushButton*>(QStringLiteral("RepairSharing"))->click();
    EXPECT_TRUE(window->model().view->busy);
    waitForState(window);
    // The old rows go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QPushButton*>(QStringLiteral("RepairSharing")), nullptr);
    EXPECT_NE(window->findChild<QPushButton*>(QStringLiteral("CopyLink")), nullptr);
    // The window's services hold a pointer to this fixture, so it is closed and destroyed here,
    // before the fixture goes.
    window->close();
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The share flow with the real sheet and dialog: the sheet in front while the folder moves,
// gone before the dialog opens over the main window.
TEST_F(ShareDialogTest, TheFlowClosesTheSheetBeforeTheDialogOpens) {
    const auto party = w.seed("/Photos/Party", 3);
    auto presenter = std::make_shared<RecordingPresenter>();
    QPointer<FolderShareDialog> dialog;
    // Starts as true, so the check at the end passes only if the dialog callback has run and found
    // no visible sheet.
    bool sheetOpenAtDialog = true;
    FolderShareFlowServices s;
    s.service = [this] { return w.service; };
    s.makeProgressSheet = [](const std::string& title, std::shared_ptr<FolderShareProgressModel> model) {
        return std::make_unique<FolderShareProgressSheetView>(title, std::move(model));
    };
    s.sharingEntitled = [] { return true; };
    s.environment = [] { return CloudKitEnvironment::production; };
    s.showShareDialog = [&](const cloud::Share& share, const std::filesystem::path& folder) {
        // A view that is hidden but still waiting for its deletion counts as gone, so finding the
        // object is not enough and its visibility is asked too.
        sheetOpenAtDialog = parent->findChild<FolderShareProgressView*>() != nullptr &&
                            parent->findChild<FolderShareProgressView*>()->isVisible();
        dialog = FolderShareDialog::present(share, folder, dialogServices());
    };
    s.presenter = [presenter] { return presenter; };
    FolderShareFlows flows(std::move(s));

    flows.shareFolderWithProgress(w.url(party));
    // Looked for before any events are pumped: the sheet has to be up by the time the call
    // returns, while the folder's work still goes on.
    auto* sheet = parent->findChild<FolderShareProgressView*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleText(), QString::fromUtf8("Sharing \u201cParty\u201d\u2026"));
    // flowRunning is asked about this one folder; the dialog is checked only after the flow has
    // ended and the events are run once more.
    for (int i = 0; i < 1'000'000 && flows.flowRunning(w.url(party)); ++i) {
        processEvents();
        std::this_thread::yield();
    }
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(sheetOpenAtDialog);
    EXPECT_EQ(dialog->parentWidget(), parent.get());
    EXPECT_TRUE(dialog->isVisible());
    // The recording presenter would have kept an alert, so an empty list shows that the flow met
    // no error it had to report.
    EXPECT_TRUE(presenter->alerts.empty());
    dialog->close();
    processEvents();
}

// Folder and people names reach alerts in their titles and messages: never as markup.
TEST(QtShareAlertPresenter, TitleAndMessageArePlainTextAndTheButtonPressedIsAnswered) {
    uiTestApplication();
    QtShareAlertPresenter presenter;
    ShareAlert alert;
    alert.title = "\u201c<b>x</b>\u201d couldn't be shared";
    alert.message = "<i>y</i>";
    alert.buttons = {"Stop Sharing", "Cancel"};
    std::vector<Qt::TextFormat> formats;
    QStringList texts;
    // runModal blocks in an event loop of its own, so the inspection and the click are queued
    // beforehand and run inside that loop. Without the click the call would not return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // These are the object names QMessageBox gives its main and informative labels. Going
        // through them in this order puts the title first and the message second in both lists.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
                formats.push_back(label->textFormat());
                texts.push_back(label->text());
            }
        for (auto* button : box->buttons())
            if (button->text() == QStringLiteral("Cancel")) button->click();
    });
    // The answer is the position in alert.buttons: "Cancel" is the second entry, so 1; "Stop
    // Sharing" would give 0.
    EXPECT_EQ(presenter.runModal(alert), 1u);
    EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("\u201c<b>x</b>\u201d couldn't be shared"), QStringLiteral("<i>y</i>")}));
}

}  // namespace
}  // namespace vt::test
