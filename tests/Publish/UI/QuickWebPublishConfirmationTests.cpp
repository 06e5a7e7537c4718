// SPDX-License-Identifier: GPL-3.0-or-later
// The ⌘J withdrawal question as the desktop shows it.
#include "Publish/UI/QuickWeb/QtQuickWebPublishEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace vt {
namespace {

namespace env = QtQuickWebPublishEnvironment;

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

QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(QuickWebPublishConfirmation, IsAWindowModalSheetOnWhichReturnCancels) {
    test::uiTestApplication();
    QMainWindow window;
    window.show();
    std::optional<bool> answer;
    QMessageBox* box = env::presentConfirmation(question(), &window, [&](bool unpublish) { answer = unpublish; });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QString::fromUtf8("Unpublish “<b>Trip</b>”?"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* unpublish = button(box, "Unpublish");
    ASSERT_TRUE(unpublish);
    EXPECT_EQ(box->buttonRole(unpublish), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->defaultButton(), button(box, "Cancel"));

    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST(QuickWebPublishConfirmation, UnpublishAnswersTrueAndWithoutAWindowTheQuestionIsApplicationModal) {
    test::uiTestApplication();
    std::optional<bool> answer;
    QMessageBox* box = env::presentConfirmation(question(), nullptr, [&](bool unpublish) { answer = unpublish; });
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    button(box, "Unpublish")->click();
    QApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
}

}  // namespace
}  // namespace vt
