// SPDX-License-Identifier: GPL-3.0-or-later
// The progress sheet and the participants window offscreen; VANTREL_SCREENSHOTS=<dir> saves
// pictures of them.
#include "OwnerTestWorld.h"
#include "SharedFolders/UI/FolderShareParticipantsWindow.h"
#include "SharedFolders/UI/FolderShareProgressSheetView.h"
#include "support/UITestApplication.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <cstdlib>
#include <thread>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;

void saveShot(QWidget* widget, const char* name) {
    const char* dir = std::getenv("VANTREL_SCREENSHOTS");
    if (!dir) return;
    widget->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

void processEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        platform::MainQueue::drain();
    }
}

TEST(FolderShareProgressSheetView, PreparingThenCountsAndOnlyTheFlowClosesIt) {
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
    processEvents();
    ASSERT_NE(sheet.view(), nullptr);
    EXPECT_TRUE(sheet.view()->isVisible());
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
    FolderShareParticipantsModel::Services services() {
        FolderShareParticipantsModel::Services s;
        s.service = [this] { return w.service; };
        s.environment = [] { return CloudKitEnvironment::development; };
        s.copyText = [this](const std::string& text) { copied.push_back(text); };
        return s;
    }
    void waitForState(FolderShareParticipantsWindow* window) {
        for (int i = 0; i < 1'000'000 && (!window->model().view->state || window->model().view->busy); ++i) {
            processEvents();
            std::this_thread::yield();
        }
        processEvents();
    }
    // The test server names a user "<user> Tester".
    void invite(const std::string& user) {
        ASSERT_TRUE(w.server.open(user));
        auto stored = w.shareOf(trip);
        auto identity = w.container->userIdentityBlocking(user + "@example.com");
        ASSERT_TRUE(identity);
        cloud::ShareParticipant invitee;
        invitee.userIdentity = *identity;
        invitee.permission = cloud::ShareParticipant::Permission::readOnly;
        stored->participants.push_back(invitee);
        ASSERT_TRUE(w.database->saveShareBlocking(*stored));
    }

    World w;
    SeededFolder trip;
    std::vector<std::string> copied;
};

TEST_F(ParticipantsWindowTest, OneWindowPerFolderShowingPeersAsPlainText) {
    // A peer's name that looks like markup (no "/": the user is also a folder name).
    invite("<b>x");
    auto* window = FolderShareParticipantsWindow::show(w.url(trip), services(), {});
    auto* again = FolderShareParticipantsWindow::show(w.url(trip).string() + "/", services(), {});
    EXPECT_EQ(window, again);
    waitForState(window);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("\u201cTrip\u201d \u2014 Shared With"));

    const auto names = window->findChildren<QLabel*>(QStringLiteral("ParticipantName"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(names[0]->text(), QStringLiteral("<b>x Tester"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("ParticipantStatus"))->text(),
              QString::fromUtf8("Invitation sent"));
    auto* picker = window->findChild<QComboBox*>(QStringLiteral("ParticipantPermission"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Can view"));
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("DevelopmentCaption")), nullptr);
    saveShot(window, "participants-window");

    // Choosing "Can edit" reaches the share.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    waitForState(window);
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->nonOwnerParticipants().at(0).permission, 3);

    window->findChild<QPushButton*>(QStringLiteral("CopyLink"))->click();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_NE(copied[0].find("~development"), std::string::npos);

    window->findChild<QPushButton*>(QStringLiteral("ParticipantRemove"))->click();
    waitForState(window);
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("EmptyText")), nullptr);

    window->close();
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FolderShareParticipantsWindow::existing(w.url(trip)), nullptr);
}

}  // namespace
}  // namespace vt::test
