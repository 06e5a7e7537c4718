// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridAlertBox.h"

#include "support/UITestApplication.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Presses `key` in the alert as soon as it is up.
void pressWhenShown(Qt::Key key) {
    // Polls because runGridAlert blocks its caller until a button is chosen, so the key has to
    // come from the event loop running inside it. A tick that finds no modal widget does nothing
    // and the next one tries again.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, key] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            // Stopped before the key goes out, so one call sends one key. The timer has no parent
            // and is in the middle of its own callback, hence deleteLater rather than delete.
            poll->stop();
            poll->deleteLater();
            QTest::keyClick(box, key);
        }
    });
    poll->start(10);
}

TEST(GridAlertBox, ReturnChoosesTheDefaultButtonAndEscTheLast) {
    test::uiTestApplication();
    const std::vector<std::string> three{"Download", "Open in the editor", "Cancel"};
    const struct {
        std::vector<std::string> buttons;
        std::size_t defaultButton;
        Qt::Key key;
        int chosen;
    } cases[] = {
        {three, 0, Qt::Key_Escape, 2},
        {three, 0, Qt::Key_Return, 0},
        {{"Open in the editor", "Cancel"}, 0, Qt::Key_Escape, 1},
        {{"Move to Trash", "Cancel"}, 1, Qt::Key_Return, 1},
        {{}, 0, Qt::Key_Escape, 0},  // the lone OK
    };
    for (const auto& c : cases) {
        GridAlert alert;
        alert.message = "Not installed";
        alert.buttons = c.buttons;
        alert.defaultButton = c.defaultButton;
        // Must come before runGridAlert, which would otherwise wait with nobody to press a key.
        pressWhenShown(c.key);
        EXPECT_EQ(runGridAlert(alert, nullptr), c.chosen) << c.buttons.size() << " buttons, key " << c.key;
    }
}

}  // namespace
}  // namespace vt
