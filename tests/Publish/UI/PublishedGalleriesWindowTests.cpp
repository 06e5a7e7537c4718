// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishedGalleriesWindowController.h"

#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Defaults/WindowFrameAutosave.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Workspace/Workspace.h"
#include "Publish/Galleries/PublishedGalleriesAlerts.h"
#include "Publish/Galleries/PublishedGalleriesViewModel.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishedGalleriesView.h"
#include "Publish/UI/PublishedGalleryKindBadge.h"
#include "Publish/UI/PublishedGalleryRow.h"
#include "Publish/UI/QtPublishedGalleriesAlertPresenter.h"
#include "PublishServiceTestSupport.h"
#include "PublishedGalleriesFakes.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using GalleryKind = PublishedGalleryKind;
using Access = PublishLinkAccess;
using Controller = PublishedGalleriesWindowController;
using test::galleryEntry;

// Keeps the order of the row's buttons. Other tests rely on that order when they click by index,
// such as 0 for Copy Link.
QStringList texts(const std::vector<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* b : buttons) out << b->text();
    return out;
}

// "Title" for an enabled item, "(Title)" for a disabled one, "-" for a separator.
QStringList dump(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-")
                : action->isEnabled() ? action->text()
                                      : "(" + action->text() + ")");
    // The menus passed in are made without a parent, so nothing else would delete them. The caller
    // must not use its pointer afterwards; the texts have been copied by then.
    delete menu;
    return out;
}

// Opens the real window over a shared store and a fake service. Tests change the store or the
// model and read the rows back, or play the service's answers through its recorded completions.
// The controller takes its dependencies when it opens a window, so a test that wants others closes
// the window, installs them and opens it again.
class PublishedGalleriesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        // The default fake supports share operations. A test that needs a service without them
        // calls install() again.
        install(std::make_shared<test::FakeSharingPublishService>());
    }
    void TearDown() override {
        closeWindow();
        // The dependencies hold functions that capture this fixture, so they are emptied once the
        // window that could call them has closed.
        Controller::setDependenciesForTesting({});
        platform::Workspace::setLauncherForTesting({});
        // The frame is kept in the standard defaults, which the tests share, and not in a folder
        // of their own. Left there, a size saved by one test would replace the opening size that
        // another test checks.
        platform::UserDefaults::standard().remove(platform::windowFrameDefaultsKey("PublishedGalleriesWindow"));
    }

    void install(std::shared_ptr<PublishService> service) {
        // Both pointers refer to the one service that is passed in. After a plain fake is
        // installed, the sharing pointer is null, so only tests with the sharing fake may use it.
        fake = std::dynamic_pointer_cast<test::FakePublishService>(service);
        sharing = std::dynamic_pointer_cast<test::FakeSharingPublishService>(service);
        Controller::Dependencies d;
        d.store = store;
        d.service = service;
        d.alerts = alerts;
        // Records the text in place of the desktop's clipboard, so tests can compare exactly what
        // was copied and how often.
        d.copyToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        d.beep = [this] { ++beeps; };
        Controller::setDependenciesForTesting(d);
    }
    Controller& open() {
        Controller::show();
        Controller* controller = Controller::current();
        // The ASSERT macros work only in functions that return void, so this helper has to use
        // EXPECT.
        EXPECT_NE(controller, nullptr);
        // Rows are built only when asked for or scrolled to. Building them here lets row() find
        // the visible ones at once, without waiting for events.
        view()->buildVisibleRows();
        return *controller;
    }
    // Also works when no window is open. Running the posted deletions makes the closing complete,
    // so the next open() starts with a new window and a new model.
    void closeWindow() {
        if (Controller* c = Controller::current()) c->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // These three shortcuts need an open window. They look the object up on each call, so a test
    // doesn't hold on to a pointer across a reopening or a rebuilt row.
    PublishedGalleriesView* view() { return Controller::current()->content(); }
    PublishedGalleryRow* row(const std::string& id) { return view()->row(id); }
    PublishedGalleriesViewModel& model() { return *Controller::current()->viewModel(); }

    // Shared with each window that a test opens, so the galleries survive a reopening while the
    // model's own state doesn't.
    std::shared_ptr<PublishedGalleryStore> store = std::make_shared<PublishedGalleryStore>(std::nullopt);
    std::shared_ptr<test::FakeAlertPresenter> alerts = std::make_shared<test::FakeAlertPresenter>();
    std::shared_ptr<test::FakePublishService> fake;
    std::shared_ptr<test::FakeSharingPublishService> sharing;
    std::vector<std::string> pasteboard;
    int beeps = 0;
};

TEST_F(PublishedGalleriesWindow, EmptyStateFooterAndTheWindowsSize) {
    Controller& c = open();
    EXPECT_EQ(c.window()->windowTitle(), "Published Galleries");
    EXPECT_EQ(c.window()->size(), QSize(600, 380));
    EXPECT_EQ(c.window()->minimumSize(), QSize(520, 300));
    EXPECT_TRUE(view()->showsEmptyState());
    // An empty list leaves the footer blank instead of showing "0 galleries".
    EXPECT_EQ(view()->footerText(), "");

    // The window is already open, so this also checks that it follows changes of the store by
    // itself.
    store->upsert(galleryEntry("A", GalleryKind::publicWeb, std::nullopt, 1));
    EXPECT_FALSE(view()->showsEmptyState());
    EXPECT_EQ(view()->footerText(), "1 gallery");
    store->upsert(galleryEntry("B", GalleryKind::iCloudShare, std::nullopt, 0));
    EXPECT_EQ(view()->footerText(), "2 galleries");
    // The two entries arrived after open() had built its rows, so the visible rows have to be
    // built once more.
    view()->buildVisibleRows();
    // Newest first, as the store keeps them.
    ASSERT_EQ(view()->builtRows().size(), 2u);
    EXPECT_EQ(view()->builtRows()[0]->entry().id, "B");
    // Only the start is compared, since the line goes on after the last separator. One photo takes
    // the singular, and zero takes the plural below.
    EXPECT_TRUE(row("A")->detailsText().startsWith(QStringLiteral("1 photo · Web 2048 px · ")));
    EXPECT_TRUE(row("B")->detailsText().startsWith(QStringLiteral("0 photos · Web 2048 px · ")));
    EXPECT_EQ(row("A")->linkText(), "https://galleries.test/gallery/?g=A");

    c.window()->show();
    // Lets the layout requests be handled first; otherwise the check would measure widgets that
    // don't have their final places yet.
    QApplication::processEvents();
    EXPECT_EQ(test::layoutProblems(c.window()), std::vector<std::string>{});
    test::saveScreenshot(c.window(), "published-galleries");
}

TEST_F(PublishedGalleriesWindow, EscAndCtrlWCloseIt) {
    // Each key gets a window of its own, because the first round closes the one it opened.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QWidget* window = open().window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The key goes to the focused widget, as it would from a keyboard, or to the window itself
        // when nothing has the focus.
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, key, modifiers);
        EXPECT_FALSE(window->isVisible()) << QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
    }
}

TEST_F(PublishedGalleriesWindow, BadgesByKindAndAccess) {
    // Invited-only and full resolution at once, so this row serves for the orange badge and, at
    // the end, for the size text.
    auto full = galleryEntry("F", GalleryKind::iCloudShare, Access::invitedOnly);
    full.sizeOption = PublishSizeOption::fullRes;
    // A legacy web link that also has invited-only access. Its badge must still name the kind,
    // which shows that the kind is looked at before the access.
    store->upsert(galleryEntry("L", GalleryKind::webLink, Access::invitedOnly));
    store->upsert(galleryEntry("P", GalleryKind::publicWeb));
    store->upsert(full);
    store->upsert(galleryEntry("A", GalleryKind::iCloudShare, Access::anyoneWithLink));
    store->upsert(galleryEntry("N", GalleryKind::iCloudShare));
    open();
    const QColor orange(230, 126, 0);
    struct Case {
        std::string id;
        QString badge;  // empty: none
        bool orangeTint;
    };
    // A badge appears only where something differs from an ordinary share: F is limited to invited
    // people, while A is open to anyone with the link and N has no access recorded, so neither has
    // one.
    const Case cases[] = {{"L", "web link (legacy)", false}, {"P", "public web page", true}, {"F", "invited only", true},
                          {"A", "", false},                  {"N", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(row(c.id), nullptr);
        PublishedGalleryKindBadge* badge = row(c.id)->badge();
        if (c.badge.isEmpty()) {
            EXPECT_EQ(badge, nullptr);
            // Stops here for rows without a badge, since the checks below use the pointer.
            continue;
        }
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(QString::fromStdString(badge->badge().text), c.badge);
        EXPECT_EQ(badge->tint() == orange, c.orangeTint);
    }
    EXPECT_TRUE(row("F")->detailsText().startsWith(QStringLiteral("3 photos · Full resolution · ")));
}

TEST_F(PublishedGalleriesWindow, ContextMenusPerKindWhileBusyAndAfterAFailure) {
    store->upsert(galleryEntry("L", GalleryKind::webLink));
    store->upsert(galleryEntry("P", GalleryKind::publicWeb));
    store->upsert(galleryEntry("S", GalleryKind::iCloudShare));
    store->upsert(galleryEntry("I", GalleryKind::iCloudShare, Access::invitedOnly));
    open();
    EXPECT_EQ(dump(row("P")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "Unpublish…"}));
    EXPECT_EQ(dump(row("L")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "Republish as Cloud Share…", "-", "Unpublish…"}));
    EXPECT_EQ(dump(row("S")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "Invite Someone…", "Restrict to Invited People", "-",
                           "Unpublish…"}));
    EXPECT_EQ(dump(row("I")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "Invite Someone…", "Let Anyone with the Link View", "-",
                           "Unpublish…"}));

    // A failed unpublish: the error line, "Retry Unpublish…" and "Remove from List Only…".
    model().startUnpublish(galleryEntry("S", GalleryKind::iCloudShare));
    EXPECT_EQ(row("S")->progressText(), "Unpublishing…");
    // While an operation runs, its progress text takes the place of the row's buttons.
    EXPECT_TRUE(row("S")->buttons().empty());
    // The menu keeps its full shape during the run. The items that would change the gallery are
    // disabled, while copying and opening the link stay available.
    EXPECT_EQ(dump(row("S")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "(Invite Someone…)", "(Restrict to Invited People)", "-",
                           "(Unpublish…)"}));
    // Plays the failure by calling the completion that the fake recorded for the first unpublish.
    fake->unpublishCompletions[0](PublishError::network());
    EXPECT_EQ(row("S")->progressText(), "");
    EXPECT_EQ(row("S")->errorText(), "Couldn't reach the server. Check the connection and try again.");
    // The button changes to "Retry Unpublish…", while the menu below keeps "Unpublish…" and gains
    // "Remove from List Only…".
    EXPECT_EQ(texts(row("S")->buttons()), QStringList({"Copy Link", "Invite…", "Retry Unpublish…"}));
    EXPECT_EQ(dump(row("S")->makeContextMenu(nullptr)),
              QStringList({"Copy Link", "Open Link", "-", "Invite Someone…", "Restrict to Invited People", "-",
                           "Unpublish…", "Remove from List Only…"}));

    // Without share operations the share and republish items are left out.
    closeWindow();
    install(std::make_shared<test::FakePublishService>());
    open();
    // The store still holds the gallery, but the error went away with the old model, so "Remove
    // from List Only…" is missing here too.
    EXPECT_EQ(dump(row("S")->makeContextMenu(nullptr)), QStringList({"Copy Link", "Open Link", "-", "Unpublish…"}));
    EXPECT_EQ(texts(row("L")->buttons()), QStringList({"Copy Link", "Unpublish…"}));
}

TEST_F(PublishedGalleriesWindow, ButtonsCopiedMarkAndProgress) {
    store->upsert(galleryEntry("L", GalleryKind::webLink));
    store->upsert(galleryEntry("S", GalleryKind::iCloudShare));
    open();
    EXPECT_EQ(texts(row("L")->buttons()), QStringList({"Copy Link", "Republish…", "Unpublish…"}));
    // "Copied" is shorter than "Copy Link"; the minimum width keeps the button from shrinking
    // below 76 when the text changes.
    EXPECT_GE(row("L")->buttons()[0]->minimumWidth(), 76);
    row("S")->buttons()[0]->click();
    EXPECT_EQ(pasteboard, std::vector<std::string>{"https://share.test/s/S"});
    EXPECT_EQ(row("S")->buttons()[0]->text(), "Copied");
    EXPECT_EQ(row("L")->buttons()[0]->text(), "Copy Link");
    // The mark belongs to the last link copied. Copying from the second row must also reset the
    // text in the first, so at most one of the two shows "Copied".
    row("L")->buttons()[0]->click();
    EXPECT_EQ(row("S")->buttons()[0]->text(), "Copy Link");
    EXPECT_EQ(row("L")->buttons()[0]->text(), "Copied");

    // A republish outranks an unpublish of the same gallery.
    model().startRepublishAsShare(galleryEntry("L", GalleryKind::webLink));
    model().startUnpublish(galleryEntry("L", GalleryKind::webLink));
    // Both operations are running now, and the row can show only one text.
    EXPECT_EQ(row("L")->progressText(), "Starting…");
    // The service's progress text is shown as it comes, with no change of wording.
    sharing->migrateCalls[0].progress("Downloading 10 of 25…");
    EXPECT_EQ(row("L")->progressText(), "Downloading 10 of 25…");
    EXPECT_TRUE(row("L")->buttons().empty());
}

TEST_F(PublishedGalleriesWindow, TitlesLinksAndErrorsShowAsPlainText) {
    auto hostile = galleryEntry("H", GalleryKind::publicWeb);
    // The title and link contain markup. If a label read it as rich text, the tags would vanish
    // and the title would look different from the one stored.
    hostile.title = "<b>Bold</b> <img src=x>";
    hostile.link = "https://galleries.test/gallery/?g=<i>x</i>";
    store->upsert(hostile);
    open();
    EXPECT_EQ(row("H")->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row("H")->titleText(), "<b>Bold</b> <img src=x>");
    // The tooltip is treated as rich text, so there the characters must be escaped: "<i>" becomes
    // "&lt;i&gt;" and shows as typed.
    EXPECT_TRUE(row("H")->toolTip().contains("&lt;i&gt;x&lt;/i&gt;"));
    EXPECT_FALSE(row("H")->toolTip().contains("<i>"));
    model().setLinkAccess(Access::invitedOnly, hostile);  // not a share: nothing
    model().errors.set({{"H", "<font color=red>boom</font>"}});
    EXPECT_EQ(row("H")->errorText(), "<font color=red>boom</font>");
    // Goes through all labels of the row, so a label added later is covered as well.
    for (QLabel* label : row("H")->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // Builds the box without showing it, so its texts can be read with no modal window open.
    QMessageBox* box = QtPublishedGalleriesAlertPresenter::makeMessageBox(
        publishedGalleriesAlerts::unpublishConfirmation(hostile), nullptr, {});
    // Less strict than the check of the row, because a message box also has labels that Qt creates
    // itself, which may keep the default automatic format.
    for (QLabel* label : box->findChildren<QLabel*>()) EXPECT_NE(label->textFormat(), Qt::RichText);
    EXPECT_EQ(box->text(), "Unpublish “<b>Bold</b> <img src=x>”?");
    // The box was made without a parent, so the test has to delete it.
    delete box;
}

TEST_F(PublishedGalleriesWindow, OpenLinkHandsOnlyWebLinksToTheDesktop) {
    std::vector<std::vector<std::string>> launched;
    // Records the command in place of starting a program, and returns a default status as the
    // result of the launch.
    platform::Workspace::setLauncherForTesting([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return Status{};
    });
    auto share = galleryEntry("S", GalleryKind::iCloudShare);
    // Not a web address at all, whereas the next link has the https scheme but also a space and
    // shell characters. Both must be refused.
    share.link = "vantrel-share://s/abc";
    auto odd = galleryEntry("O", GalleryKind::publicWeb);
    odd.link = "https://galleries.test/a b;$(reboot)";
    store->upsert(share);
    store->upsert(odd);
    store->upsert(galleryEntry("W", GalleryKind::publicWeb));
    open();
    row("W")->perform(PublishedGalleryRowState::Action::openLink);
    row("S")->perform(PublishedGalleryRowState::Action::openLink);
    row("O")->perform(PublishedGalleryRowState::Action::openLink);
    // Of the three links only W is launched; S and O each give a beep instead, which makes the two
    // beeps counted below.
    ASSERT_EQ(launched.size(), 1u);
    // The address is an argument of its own and not part of a command line, so no shell gets to
    // interpret it.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://galleries.test/gallery/?g=W"}));
    EXPECT_EQ(beeps, 2);
}

TEST_F(PublishedGalleriesWindow, OneWindowAndAFreshModelAfterReopening) {
    store->upsert(galleryEntry("S", GalleryKind::iCloudShare));
    Controller& first = open();
    QWidget* window = first.window();
    // An error set on the model shows in its row and raises no alert, which is why the presenter
    // has recorded nothing yet.
    model().errors.set({{"S", "Earlier failure."}});
    EXPECT_TRUE(alerts->shown.empty());
    model().showAlert("A", "B");
    // With the window open, an alert is attached to it as a sheet.
    EXPECT_TRUE(alerts->last().asSheet);

    Controller::show();
    EXPECT_EQ(Controller::current(), &first);
    EXPECT_EQ(Controller::current()->window(), window);

    // An unpublish still running when the window closes keeps the gallery when it fails.
    model().startUnpublish(galleryEntry("S", GalleryKind::iCloudShare));
    // A weak pointer, so that the test itself doesn't keep the model alive. It has to expire on
    // closing even though the service still holds the completion of the running unpublish.
    std::weak_ptr<PublishedGalleriesViewModel> oldModel = first.viewModel();
    closeWindow();
    EXPECT_EQ(Controller::current(), nullptr);
    EXPECT_TRUE(oldModel.expired());
    // The failure arrives with no window to show it in, so the log is where it is reported. The
    // capture wraps only this call, so the lines come from the late answer.
    const auto lines = test::bufferedLogLines([&] { fake->unpublishCompletions[0](PublishError::network()); });
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "⚠️ UNPUBLISH: “Gallery S” failed with the window closed — it stays in the list: Couldn't reach the "
                        "server. Check the connection and try again."),
              lines.end());
    EXPECT_EQ(store->entries->size(), 1u);

    Controller& second = open();
    EXPECT_NE(second.window(), nullptr);
    EXPECT_TRUE(model().errors->empty());
    EXPECT_EQ(row("S")->errorText(), "");
    // "Unpublish…" and not "Retry Unpublish…": neither the error set above nor the later failure
    // has reached the new model.
    EXPECT_EQ(texts(row("S")->buttons()), QStringList({"Copy Link", "Invite…", "Unpublish…"}));
    const QRect screen = second.window()->screen()->availableGeometry();
    // Centred again (within the rounding of odd sizes and the window's frame).
    EXPECT_LE(std::abs(second.window()->geometry().center().x() - screen.center().x()), 3);
    EXPECT_LE(std::abs(second.window()->geometry().center().y() - screen.center().y()), 3);
}

TEST_F(PublishedGalleriesWindow, TheFrameIsKeptUnderItsAutosaveName) {
    Controller& first = open();
    first.window()->resize(700, 450);
    // Read before the window is closed, so the frame must have been stored on the resize itself.
    const auto saved = platform::savedWindowFrame(platform::UserDefaults::standard(), "PublishedGalleriesWindow");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->frame.width, 700);
    EXPECT_EQ(saved->frame.height, 450);
    closeWindow();
    // The saved size comes back; a size below the minimum does not.
    EXPECT_EQ(open().window()->size(), QSize(700, 450));
    closeWindow();
    // Stores a frame below the minimum in both directions. Width 300 is raised to 520 and height
    // 200 to 300.
    platform::saveWindowFrame(platform::UserDefaults::standard(), "PublishedGalleriesWindow", {0, 0, 300, 200},
                              {0, 0, 1024, 768});
    EXPECT_EQ(open().window()->size(), QSize(520, 300));
}

TEST_F(PublishedGalleriesWindow, RowsAreBuiltAsTheyScrollIntoView) {
    // G0 is added first and G199 last. With the newest on top, G0 ends up in the bottom row.
    for (int i = 0; i < 200; ++i) store->upsert(galleryEntry("G" + std::to_string(i), GalleryKind::publicWeb));
    open();
    const std::size_t first = view()->builtRows().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 20u);
    // The count covers the whole list, though fewer than 20 rows have widgets.
    EXPECT_EQ(view()->rowCount(), 200u);
    QScrollBar* bar = view()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Called directly, so the rows at the new position exist without waiting for events.
    view()->buildVisibleRows();
    EXPECT_NE(row("G0"), nullptr);  // the oldest, at the bottom
    // Jumping to the end must not build the rows passed on the way. Fewer than 20 at the top and
    // about as many at the bottom stay below 40, far from 200.
    EXPECT_LT(view()->builtRows().size(), 40u);
}

// A real iCloud-share gallery on the embedded back end, unpublished from its row.
TEST_F(PublishedGalleriesWindow, UnpublishingAShareGalleryDeletesItsZoneAndItsEntry) {
    test::TempDir account;
    auto backend = cloud::embedded::EmbeddedBackend::open({account.path(), "alice", nullptr},
                                                          {"alice@example.com", "Alice Tester"});
    ASSERT_TRUE(backend);
    test::PublishHarness harness{std::shared_ptr<cloud::CloudBackend>(*backend)};
    const auto published = harness.publish("Trip", harness.photos(2));
    // Two conditions: the run has answered at all, and the answer is a success. Only then may the
    // value be read below.
    ASSERT_TRUE(published.result && published.result->ok());
    const PublishedGalleryEntry entry = published.result->value();
    // The gallery was published through the harness and not through this window, so its entry is
    // put into the window's store by hand.
    store->upsert(entry);
    // Built here instead of through install(), which would set the fake presenter and so keep the
    // message box from appearing.
    Controller::Dependencies d;
    d.store = store;
    d.service = harness.service;
    Controller::setDependenciesForTesting(d);  // the real message boxes
    open();

    // The last button is Unpublish. The click returns while the confirmation is still open, so the
    // test can go on to find the box and answer it.
    row(entry.id)->buttons().back()->click();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Unpublish “Trip”?");
    // Picks the button by its text, so the test doesn't depend on the order in which the
    // platform's style places the buttons.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Unpublish") button->click();
    EXPECT_EQ(row(entry.id)->progressText(), "Unpublishing…");
    // The back end answers later through queued work, so events are handled until the model no
    // longer lists the gallery as being unpublished.
    test::PublishHarness::pumpUntil([&] { return model().unpublishingIDs->empty(); });
    EXPECT_TRUE(store->entries->empty());
    // Both sides are checked: the entry has left the local list and the account has no zone left.
    EXPECT_TRUE(harness.privateZones().empty());
    // The harness and the account folder are local to this test and are destroyed before TearDown
    // runs, so the window that uses them has to go first.
    closeWindow();
}

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<prefix> writes the window with one
// gallery of each kind, in different states.
TEST_F(PublishedGalleriesWindow, Screenshot) {
    const char* prefix = std::getenv("VANTREL_SCREENSHOT");
    if (!prefix) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write it";
    auto legacy = galleryEntry("L", GalleryKind::webLink, std::nullopt, 25);
    legacy.title = "Portfolio 2019";
    // The parsed date is used without a check, so the text must be a valid date. Fixed dates keep
    // these rows the same in each picture.
    legacy.createdAt = *platform::parseISO8601("2019-03-02T17:45:00Z");
    auto web = galleryEntry("W", GalleryKind::publicWeb, std::nullopt, 1);
    web.title = "Lake weekend";
    web.sizeOption = PublishSizeOption::fullRes;
    auto share = galleryEntry("S", GalleryKind::iCloudShare, Access::invitedOnly, 24);
    // A long title with a dash and an apostrophe, to show how the row copes with more text than
    // the other two have.
    share.title = "Family reunion — grandma's 90th birthday party in the garden";
    share.createdAt = *platform::parseISO8601("2024-06-11T12:00:00Z");
    for (const auto& entry : {legacy, web, share}) store->upsert(entry);
    Controller& c = open();
    // The progress and the error are set directly on the model, by gallery id, so no operation has
    // to run. The model exists only once the window is open, so this comes after open().
    model().republishing.set({{"L", "Downloading 10 of 25…"}});
    model().errors.set({{"W", "The network connection was lost."}});
    c.window()->show();
    // Showing the window can change how much of the list is visible, so the rows are built again
    // for the final size.
    view()->buildVisibleRows();
    // The rows' layouts settle over a few rounds of posted layout requests.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(c.window()->grab().save(QString::fromLocal8Bit(prefix) + "-published-galleries.png"));
}

}  // namespace
}  // namespace vt
