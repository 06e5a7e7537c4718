// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/UserDefaults.h"
#include "Presets/Clipboard/RawDevelopClipboard.h"
#include "Presets/UI/PasteSpecialSheet.h"
#include "support/UITestApplication.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Drives the paste sheet with clicks and keys on real widgets and checks which families it pastes,
// which it remembers and which window it opens on. A sheet needs copied settings, so tests call
// copySettings before present, which returns null when no sheet opens. The presented sheet, the
// clipboard and the remembered families are shared static state, so the fixture clears the stored
// families before a test and the other two after it.
class PasteSpecialSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        // Families remembered by an earlier test would otherwise replace the first-use default, in
        // which all are checked.
        platform::UserDefaults::standard().remove(PasteSpecialController::kDefaultsKey);
        host.resize(600, 400);
        host.show();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave its sheet registered, and as one sheet is
        // allowed at a time, the next test's present would return null.
        if (PasteSpecialController::presented()) PasteSpecialController::sheetDidEnd();
        RawDevelopClipboard::resetClipboardForTesting();
    }

    std::vector<PasteSpecialFamily> checkedOnSheet(PasteSpecialSheet& sheet) {
        std::vector<PasteSpecialFamily> checked;
        // The result follows the order of kAllPasteSpecialFamilies, not the order of clicks: crop
        // is clicked before basic below, yet basic comes first.
        for (const PasteSpecialFamily family : kAllPasteSpecialFamilies)
            if (sheet.checkbox(family)->isChecked()) checked.push_back(family);
        return checked;
    }

    test::TempDir dir;
    // Members are built in the order they are declared, and a QWidget needs a QApplication, so
    // this must stay above host.
    QApplication& app = test::uiTestApplication();
    QWidget host;
};

TEST_F(PasteSpecialSheetTest, EmptyClipboardOpensNoSheet) {
    EXPECT_EQ(PasteSpecialSheet::present({dir / "a.jpg"}, &host), nullptr);
    EXPECT_EQ(PasteSpecialController::presented(), nullptr);
}

TEST_F(PasteSpecialSheetTest, CheckedFamiliesAreRememberedAcrossRuns) {
    RawDevelopClipboard::copySettings(dir / "a.jpg");
    // A QPointer turns null when its object is deleted, which is how the test later sees that the
    // sheet is gone.
    QPointer<PasteSpecialSheet> sheet = PasteSpecialSheet::present({dir / "a.jpg", dir / "b.jpg"}, &host);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Paste Settings");
    EXPECT_EQ(checkedOnSheet(*sheet).size(), 8u) << "first use checks every family";
    EXPECT_EQ(PasteSpecialSheet::present({dir / "a.jpg"}, &host), nullptr) << "one sheet at a time";

    std::vector<PasteSpecialFamilies> pasted;
    sheet->controller().startPaste = [&](const RawDevelopClipboard::Payload&, const PasteSpecialFamilies& families,
                                         std::vector<fs::path> targets) {
        EXPECT_EQ(targets.size(), 2u);
        pasted.push_back(families);
    };
    // Captures the sheet pointer by reference, so the same helper also finds buttons on the second
    // sheet assigned to it later.
    const auto button = [&](const QString& title) {
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    QTest::mouseClick(button("Check None"), Qt::LeftButton);
    EXPECT_TRUE(checkedOnSheet(*sheet).empty());
    QTest::mouseClick(sheet->checkbox(PasteSpecialFamily::crop), Qt::LeftButton);
    QTest::mouseClick(sheet->checkbox(PasteSpecialFamily::basic), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Return);  // the default button: "Paste"

    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0], (PasteSpecialFamilies{PasteSpecialFamily::basic, PasteSpecialFamily::crop}));
    EXPECT_EQ(PasteSpecialController::presented(), nullptr);
    // Qt carries out deleteLater from an event loop, and none is running here, so the deletion is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);

    // A new run reads the list back from disk.
    platform::UserDefaults::standard().synchronize();
    // Drops the copy in memory once synchronize has written it, so the next sheet has to load the
    // list from disk.
    platform::UserDefaults::resetStandardForTesting();
    sheet = PasteSpecialSheet::present({dir / "a.jpg"}, &host);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(checkedOnSheet(*sheet), (std::vector{PasteSpecialFamily::basic, PasteSpecialFamily::crop}));

    // Escape cancels: the changed boxes are not remembered.
    QTest::mouseClick(button("Check All"), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(PasteSpecialController::presented(), nullptr);
    EXPECT_EQ(PasteSpecialController::rememberedFamilies(),
              (PasteSpecialFamilies{PasteSpecialFamily::basic, PasteSpecialFamily::crop}));
    EXPECT_EQ(pasted.size(), 1u);
}

TEST_F(PasteSpecialSheetTest, SheetGoesOnTheKeyWindowElseTheMainWindowElseAnyVisibleOne) {
    RawDevelopClipboard::copySettings(dir / "a.jpg");
    QWidget editor;
    editor.resize(300, 200);
    editor.show();
    const auto presentAndClose = [&](QWidget* mainWindow) -> QWidget* {
        QPointer<PasteSpecialSheet> sheet = PasteSpecialSheet::present({dir / "a.jpg"}, mainWindow);
        if (!sheet) return nullptr;
        // The parent must be read while the sheet exists. The sheet is then rejected and deleted
        // at once, leaving the way free for the next present.
        QWidget* parent = sheet->parentWidget();
        sheet->reject();
        delete sheet;
        return parent;
    };

    // The editor is active while host is passed as the main window, so the result shows which of
    // the two wins.
    QApplication::setActiveWindow(&editor);
    EXPECT_EQ(presentAndClose(&host), &editor) << "the key window, not the main window";

    editor.hide();
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(presentAndClose(&host), &host);
    // The editor is hidden by now, which leaves host as the one visible window of this test.
    EXPECT_EQ(presentAndClose(nullptr), &host) << "the first visible window";

    host.hide();
    EXPECT_EQ(presentAndClose(&host), nullptr) << "no visible window: a beep, no sheet";
    EXPECT_EQ(PasteSpecialController::presented(), nullptr);
}

}  // namespace
}  // namespace vt
