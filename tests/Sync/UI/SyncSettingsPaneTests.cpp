// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/CloudSettings.h"
#include "LibrarySyncManagerFixture.h"
#include "support/UITestApplication.h"

#include "Sync/UI/Settings/SyncSettingsPane.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>

namespace vt::test {
namespace {

// Drives the real settings pane through its widgets and checks what reaches the stored defaults
// and the pane's model. The pane is built on the base fixture's manager, with services that answer
// immediately, so its labels can be read without waiting. The function that would present the
// confirmation sheet is replaced by one that counts its calls and confirms when confirmSheet is
// set. A test therefore chooses between cancel and confirm before it clicks the switch.
class SyncSettingsPaneTest : public LibrarySyncManagerTest {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed, so this comes
        // ahead of everything else.
        uiTestApplication();
        LibrarySyncManagerTest::SetUp();
        makeManager();
    }

    std::unique_ptr<SyncSettingsPane> makePane() {
        SyncSettingsPaneModel::Services s;
        s.currentDirectory = [this] { return std::optional(base / "Rome"); };
        s.libraryDatabaseExists = [] { return true; };
        s.computeStorageEstimate = [](std::function<void(std::optional<StorageEstimate>)> done) {
            StorageEstimate f{.folders = 3, .assets = 1240};
            f.originalsBytes = 31'400'000'000;
            f.localStoreBytes = 4'200'000;
            // Calling done before returning means that the storage label can be checked right
            // after the pane is built, with no event loop run.
            done(f);
        };
        s.fetchAccountStatus = [](std::function<void(int)> done) { done(1); };
        return std::make_unique<SyncSettingsPane>(
            *manager, std::move(s), [this](QWidget*, std::optional<int>, std::function<void()> confirm) {
                // Counted before the choice, so a cancelled sheet is counted too. Not calling
                // confirm is what cancelling amounts to.
                ++sheets;
                if (confirmSheet) confirm();
            });
    }

    int sheets = 0;
    bool confirmSheet = false;
};

TEST_F(SyncSettingsPaneTest, SwitchingOnGoesThroughTheSheetAndOffStoresFalse) {
    auto pane = makePane();
    EXPECT_FALSE(pane->pauseSwitch()->isEnabled());
    pane->syncSwitch()->click();  // the sheet is cancelled
    EXPECT_EQ(sheets, 1);
    EXPECT_FALSE(defaults.optionalBool(LibrarySyncSettings::enabledKey));
    // The click itself toggles a check box, so after a cancelled sheet the pane has to set it back
    // to match the stored setting.
    EXPECT_FALSE(pane->syncSwitch()->isChecked());

    confirmSheet = true;
    pane->syncSwitch()->click();
    EXPECT_EQ(defaults.optionalBool(LibrarySyncSettings::enabledKey), true);
    EXPECT_TRUE(pane->syncSwitch()->isChecked());
    EXPECT_TRUE(pane->pauseSwitch()->isEnabled());
    drain();

    // Turning off needs no confirmation: the setting is stored directly and the sheet count stays
    // at 2, one for the cancelled try and one for the confirmed one.
    pane->syncSwitch()->click();
    EXPECT_EQ(defaults.optionalBool(LibrarySyncSettings::enabledKey), false);
    EXPECT_EQ(sheets, 2);
}

TEST_F(SyncSettingsPaneTest, ShowsAccountEstimateAndExcludedFolders) {
    auto pane = makePane();
    EXPECT_EQ(pane->findChild<QLabel*>("value.account")->text(),
              QString::fromStdString(cloud::CloudSettings::load().storeDescription()));
    EXPECT_TRUE(pane->findChild<QLabel*>("value.account")->text().startsWith("Local store in "));
    EXPECT_TRUE(pane->findChild<QLabel*>("value.storage")->text().startsWith("3 folders, 1240 photos enrolled\n"));
    EXPECT_NE(pane->findChild<QLabel*>("excluded.none"), nullptr);
    pane->findChild<QPushButton*>("button.excludeCurrent")->click();
    EXPECT_EQ(pane->model().excluded.get(), (std::vector<std::string>{(base / "Rome").string()}));
    // A widget released with deleteLater stays among its parent's children until the deferred
    // delete is delivered, so this runs before the rows are counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane->findChildren<QWidget*>("excluded.row").size(), 1);
}

TEST_F(SyncSettingsPaneTest, AddFolderExcludesEveryFolderChosenInThePanel) {
    for (const char* name : {"Alps", "Beach", "City"}) std::filesystem::create_directories(base / "Trips" / name);
    auto pane = makePane();
    pane->findChild<QPushButton*>("button.addFolder")->click();
    auto* panel = pane->findChild<QFileDialog*>();
    ASSERT_TRUE(panel);
    // The panel is not modal, so the click above returns and the test can go on to operate it.
    EXPECT_FALSE(panel->isModal());
    panel->setDirectory(QString::fromStdString((base / "Trips").string()));

    // The panel lists the folder once its model has read it; the bound only ends a broken test.
    QAbstractItemView* view = nullptr;
    auto* files = panel->findChild<QFileSystemModel*>();
    ASSERT_TRUE(files);
    const QModelIndex trips = files->index(QString::fromStdString((base / "Trips").string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // QFileSystemModel reads directories on another thread and adds the rows through events, so
    // the loop has to process events rather than just sleep. Each pass handles events for up to 50
    // ms.
    while (files->rowCount(trips) < 3 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(files->rowCount(trips), 3);
    // The panel's file list, in whichever of its two forms it shows.
    for (const char* name : {"listView", "treeView"})
        if (auto* candidate = panel->findChild<QAbstractItemView*>(name); candidate && candidate->isVisible()) view = candidate;
    ASSERT_TRUE(view);

    // A person clicks one folder and Ctrl-clicks another, then the panel's "Exclude".
    auto click = [&](const char* name, Qt::KeyboardModifiers modifiers) {
        // An index belongs to one model, and the view may show a different one from the file
        // model. The row is therefore found by its displayed name under the view's root, and the
        // view's own index gives the place to click.
        const QModelIndex source = files->index(QString::fromStdString((base / "Trips" / name).string()));
        QModelIndex shown;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            if (index.data().toString() == source.data().toString()) shown = index;
        }
        // ASSERT_TRUE returns from this lambda, not from the test, so a missing name records a
        // failure and the steps after the call still run.
        ASSERT_TRUE(shown.isValid()) << name;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(shown).center());
    };
    click("Alps", Qt::NoModifier);
    // A plain click replaces the selection and a Ctrl-click adds to it, so Alps and City are
    // selected and Beach, which lies between them, is not.
    click("City", Qt::ControlModifier);
    // The button is looked up by its standard role, since its text has been changed from Qt's
    // default to "Exclude".
    auto* accept = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->text(), "Exclude");
    accept->click();

    EXPECT_EQ(pane->model().excluded.get(),
              (std::vector<std::string>{(base / "Trips" / "Alps").string(), (base / "Trips" / "City").string()}));
}

TEST_F(SyncSettingsPaneTest, DISABLED_Screenshot) {
    const char* dir = std::getenv("VANTREL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    // Stored and drained before the pane is built, so the picture starts from the enabled state.
    defaults.set(LibrarySyncSettings::enabledKey, Value(true));
    drain();
    auto pane = makePane();
    pane->model().excludeFolders({base / "Private", "/home/me/Pictures/Clients"});
    manager->status.set(Status::idle());
    manager->lastError.set("The server refused the record (quota exceeded).");
    pane->resize(560, 640);
    pane->show();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_TRUE(pane->grab().save(QString::fromUtf8(dir) + "/sync-settings-pane.png"));
}

}  // namespace
}  // namespace vt::test
