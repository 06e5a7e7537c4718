// SPDX-License-Identifier: GPL-3.0-or-later
// The ⌘J withdrawal question as the desktop shows it.
#include "Publish/UI/QuickWeb/QtQuickWebPublishEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <vector>

namespace vt {
namespace {

namespace env = QtQuickWebPublishEnvironment;

// Checks the message boxes the desktop environment shows for a quick web publish: the withdrawal
// question and the failure sheet. question() builds the confirmation for one gallery, and
// presentConfirmation turns it into a QMessageBox that it returns without waiting for an answer.
// The answer comes through the callback, true for unpublish and false for cancel. The tests
// therefore press a key or click a button first, let Qt handle its events and then look at the
// result. The application object has to exist before the first widget is built.
QuickWebPublish::Confirmation question() {
    return QuickWebPublish::withdrawalConfirmation({[] {
        PublishedGalleryEntry entry;
        entry.id = "G";
        entry.title = "<b>Trip</b>";
        entry.photoCount = 1;
        entry.kind = PublishedGalleryKind::publicWeb;
        return entry;
    }()});
}

// Matches the whole label, exactly as the box shows it, and gives null when no button carries it.
QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(QuickWebPublishConfirmation, IsAWindowModalSheetOnWhichReturnCancels) {
    test::uiTestApplication();
    QMainWindow window;
    window.show();
    // Stays empty until the callback runs, so an answer that never came is not mistaken for a
    // "no".
    std::optional<bool> answer;
    QMessageBox* box = env::presentConfirmation(question(), &window, [&](bool unpublish) { answer = unpublish; });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QString::fromUtf8("Unpublish “<b>Trip</b>”?"));
    // With Qt's default of guessing the format, the tags in the title would be rendered as bold
    // text instead of being shown.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* unpublish = button(box, "Unpublish");
    ASSERT_TRUE(unpublish);
    EXPECT_EQ(box->buttonRole(unpublish), QMessageBox::DestructiveRole);
    // The default button is the one Return presses in a dialog, so this is what makes the key
    // press below answer false.
    EXPECT_EQ(box->defaultButton(), button(box, "Cancel"));

    QTest::keyClick(box, Qt::Key_Return);
    // An answer that travels through the event queue has arrived once this returns.
    QApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST(QuickWebPublishConfirmation, UnpublishAnswersTrueAndWithoutAWindowTheQuestionIsApplicationModal) {
    test::uiTestApplication();
    std::optional<bool> answer;
    QMessageBox* box = env::presentConfirmation(question(), nullptr, [&](bool unpublish) { answer = unpublish; });
    // With no parent window to block, the question blocks the whole application instead.
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    button(box, "Unpublish")->click();
    QApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
}

// ⌘J runs without a window of its own: what the desktop installs tells a failure in a warning
// sheet on the window the command came from, not with a beep alone.
TEST(QuickWebPublishConfirmation, TheDesktopShowsAFailureAsAWarningSheetWithOneOK) {
    test::uiTestApplication();
    ASSERT_TRUE(env::make().showFailure);
    QMainWindow window;
    window.show();
    // The title ends up in the main text and the underlying error's message in the informative
    // text beneath it; the tags again have to come out literally.
    const auto alert = QuickWebPublish::publishFailure("<i>Trip</i>", PublishError::underlying("The store is full."));
    QMessageBox* box = env::presentFailure(alert, &window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromUtf8("Couldn't publish “<i>Trip</i>” on the web"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The store is full."));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttonRole(box->buttons().front()), QMessageBox::AcceptRole);
    // Becomes null when the box is destroyed, so the last check holds for a deleted box as well as
    // for a hidden one.
    QPointer<QMessageBox> closed(box);
    QTest::keyClick(box, Qt::Key_Return);  // OK: the sheet closes and goes away
    // No event loop runs here to carry out a deleteLater(), so the pending deletions are sent by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!closed || !closed->isVisible());
}

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<prefix> writes the question for two
// galleries over a window.
TEST(QuickWebPublishConfirmation, Screenshot) {
    const char* prefix = std::getenv("VANTREL_SCREENSHOT");
    if (!prefix) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write it";
    test::uiTestApplication();
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    std::vector<PublishedGalleryEntry> entries;
    for (const char* title : {"Lake weekend", "Family reunion in the garden"}) {
        PublishedGalleryEntry entry;
        entry.id = title;
        entry.title = title;
        entry.photoCount = 12;
        entry.kind = PublishedGalleryKind::publicWeb;
        entries.push_back(entry);
    }
    QMessageBox* box = env::presentConfirmation(QuickWebPublish::withdrawalConfirmation(entries), &window, [](bool) {});
    ASSERT_TRUE(box);
    // Showing and laying out a window can post further events, so one round may not be enough
    // before the grab.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(box->grab().save(QString::fromLocal8Bit(prefix) + "-quick-web-question.png"));
    // Ends the question while its parent, a local of this test, still exists.
    box->reject();
}

}  // namespace
}  // namespace vt
