// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/CrashReportConsentAlert.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

using namespace vt;

// Checks the question asked after a crash in two ways. The first test builds the message box
// without running it and reads its texts, buttons and modality; the second runs the blocking call
// and lets a queued callback play the user, once for each button.
TEST(CrashReportConsentAlert, AsksApplicationModallyWithTheReportAsDetails) {
    test::uiTestApplication();
    std::unique_ptr<QMessageBox> box(makeCrashReportConsentAlert("NATIVE SIGNAL 11\n~/x"));
    EXPECT_EQ(box->text(), "Vantrel quit unexpectedly last time.");
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->detailedText(), "NATIVE SIGNAL 11\n~/x");
    EXPECT_EQ(box->checkBox()->text(), "Always do this");
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    EXPECT_TRUE(buttons.contains("Send Report"));
    EXPECT_TRUE(buttons.contains("Don't Send"));
    EXPECT_EQ(box->defaultButton()->text(), "Send Report");
}

TEST(CrashReportConsentAlert, TheAnswerIsTheButtonAndTheCheckBox) {
    test::uiTestApplication();
    for (const bool send : {true, false}) {
        // Queued before the call, because askCrashReportConsent returns only once the box is
        // answered. The callback therefore has to run while the box is open, when it is the active
        // modal widget.
        QTimer::singleShot(0, [send] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            // Ticked before the click, since the click ends the dialog and settles the answer.
            box->checkBox()->setChecked(true);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == (send ? "Send Report" : "Don't Send")) b->click();
        });
        const CrashReportAnswer answer = askCrashReportConsent("note");
        EXPECT_EQ(answer.send, send);
        EXPECT_TRUE(answer.always);
    }
}
