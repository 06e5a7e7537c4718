// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/CrashReportConsentAlert.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace vt {

// Builds the crash report question as a message box and turns the way it was closed into an
// answer. The builder hands an unparented box to its caller; the asking function owns it while
// exec() blocks and reads the button and the check box before the box is destroyed.
QMessageBox* makeCrashReportConsentAlert(const std::string& details) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromUtf8(crashReportQuestionText));
    box->setWindowModality(Qt::ApplicationModal);
    box->setDetailedText(QString::fromStdString(details));
    QPushButton* send = box->addButton(QString::fromUtf8(crashReportSendButton), QMessageBox::AcceptRole);
    box->addButton(QString::fromUtf8(crashReportDontSendButton), QMessageBox::RejectRole);
    box->setDefaultButton(send);
    box->setCheckBox(new QCheckBox(QString::fromUtf8(crashReportAlwaysText), box));
    return box;
}

CrashReportAnswer askCrashReportConsent(const std::string& details) {
    std::unique_ptr<QMessageBox> box(makeCrashReportConsentAlert(details));
    box->exec();
    // Escape counts as the single reject-role button, so it reads as not sending.
    const bool send = box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
    return {send, box->checkBox()->isChecked()};
}

}  // namespace vt
