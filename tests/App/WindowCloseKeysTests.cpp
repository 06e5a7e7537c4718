// SPDX-License-Identifier: GPL-3.0-or-later
// Esc and Ctrl+W close the windows that hold no document, also while the main menu's
// application-wide Close (Ctrl+W) exists.
#include "Feedback/UI/ZUVEFeedbackWindow.h"
#include "Metadata/UI/XMPDataWindowController.h"
#include "Platform/UI/WindowCloseKeys.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace vt {
namespace {

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
};
constexpr Key kCloseKeys[] = {{Qt::Key_Escape, Qt::NoModifier, "Esc"}, {Qt::Key_W, Qt::ControlModifier, "Ctrl+W"}};

// The main window's menu as the app builds it: Close on Ctrl+W for the whole application.
struct AppWideClose {
    QMainWindow main;
    QAction* close = nullptr;
    int triggered = 0;
    AppWideClose() {
        close = main.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Close"));
        close->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
        close->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(close, &QAction::triggered, [this] { ++triggered; });
        main.show();
    }
};

// Shows `window`, presses `key` on its focus widget (or on it) and says whether it closed.
bool closesWith(QWidget* window, const Key& key) {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key.key, key.modifiers);
    return !window->isVisible();
}

TEST(WindowCloseKeys, EscAndCtrlWCloseAndOtherKeysDoNot) {
    test::uiTestApplication();
    AppWideClose app;
    QWidget window;
    auto* field = new QLineEdit(&window);  // the focus in a text field, as in a form
    new QVBoxLayout(&window);
    window.layout()->addWidget(field);
    platform::closeWithKeyboard(&window);
    field->setFocus();
    for (const Key& key : kCloseKeys) {
        EXPECT_TRUE(closesWith(&window, key)) << key.name;
        EXPECT_EQ(app.triggered, 0) << key.name << " reached the app-wide Close as well";
    }
    const Key others[] = {{Qt::Key_Escape, Qt::ShiftModifier, "Shift+Esc"},
                          {Qt::Key_W, Qt::NoModifier, "W"},
                          {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+W"}};
    for (const Key& key : others) EXPECT_FALSE(closesWith(&window, key)) << key.name;
    EXPECT_EQ(field->text(), QStringLiteral("w")) << "plain keys still reach the field";
}

TEST(WindowCloseKeys, FeedbackAndXMPDataWindowsClose) {
    test::uiTestApplication();
    AppWideClose app;
    test::TempDir dir;
    const auto photo = dir.path() / "a.jpg";
    std::ofstream(dir.path() / "a.xmp") << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    std::ofstream(photo) << "";
    for (const Key& key : kCloseKeys) {
        ZUVEFeedbackWindow& feedback = ZUVEFeedbackWindow::shared();
        EXPECT_TRUE(closesWith(&feedback, key)) << "Send Feedback, " << key.name;

        QPointer<XMPDataWindowController> xmp = openXMPDataWindow(photo);
        ASSERT_TRUE(xmp);
        EXPECT_TRUE(closesWith(xmp, key)) << "XMP Data, " << key.name;
    }
    EXPECT_EQ(app.triggered, 0);
}

}  // namespace
}  // namespace vt
