// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridRenameSheet.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Drives the rename sheet through the widgets a user would touch and records what its callback
// answers. The helpers search the live widget tree, the dialog by object name and visibility, the
// buttons by their text, and give null when nothing matches. The test opens the sheet three times
// on one window, ends it by Rename, Cancel and reject, and processes events after each round,
// before looking for the next sheet. A closed sheet that is still a child of the window is skipped
// because it is hidden.
QDialog* openSheet(QWidget& window) {
    for (QDialog* dialog : window.findChildren<QDialog*>())
        if (dialog->objectName() == "GridRenameSheet" && dialog->isVisible()) return dialog;
    return nullptr;
}

QPushButton* button(QDialog& sheet, const QString& title) {
    for (QPushButton* candidate : sheet.findChildren<QPushButton*>())
        if (candidate->text() == title) return candidate;
    return nullptr;
}

// The sheet shows the name in a focused, selected field; "Rename" answers the edited text,
// "Cancel" and Escape answer nothing.
TEST(GridRenameSheet, AnswersTheTypedNameOnlyAfterRename) {
    test::uiTestApplication();
    QWidget window;
    window.resize(600, 400);
    window.show();
    GridRenamePrompt prompt;
    prompt.informative = "Enter a new name. The \u201C.jpg\u201D extension is kept.";
    prompt.text = "IMG_0001";

    // Empty answers are stored too, so a cancelled round still adds an entry and the final count
    // of three tells an empty answer from no answer.
    std::vector<std::optional<std::string>> answers;
    const auto ask = [&] { showGridRenameSheet(&window, prompt, [&](std::optional<std::string> a) { answers.push_back(a); }); };

    ask();
    QDialog* sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* field = sheet->findChild<QLineEdit*>("GridRenameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "IMG_0001");
    EXPECT_EQ(field->selectedText(), "IMG_0001");
    EXPECT_EQ(field->placeholderText(), "Name");
    EXPECT_EQ(field->size(), QSize(280, 24));
    // The label is searched by its text, so its object name and its place in the sheet do not
    // matter here.
    bool informativeShown = false;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        informativeShown |= label->text() == QString::fromStdString(prompt.informative);
    EXPECT_TRUE(informativeShown);
    ASSERT_NE(button(*sheet, "Rename"), nullptr);
    EXPECT_TRUE(button(*sheet, "Rename")->isDefault());
    // The slash must come back unchanged: the sheet hands over the raw text and leaves judging it
    // as a file name to its caller.
    field->setText("trip/day");
    button(*sheet, "Rename")->click();
    QApplication::processEvents();

    ask();
    sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    button(*sheet, "Cancel")->click();
    QApplication::processEvents();

    ask();
    sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    sheet->reject();  // Escape
    QApplication::processEvents();

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::optional<std::string>("trip/day"));
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]);
}

}  // namespace
}  // namespace vt
