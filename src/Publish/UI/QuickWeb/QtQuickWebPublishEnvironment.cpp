// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/QuickWeb/QtQuickWebPublishEnvironment.h"

#include "Publish/Republish/WebRepublisher.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace vt::QtQuickWebPublishEnvironment {

// Builds the callbacks through which the shared quick web publish commands reach the desktop, and
// installs them together with a beep for the republisher. A confirmation or failure goes from its
// callback to a plain-text warning box, with the parent window picked at the moment of showing:
// the active window, else the first visible QMainWindow, else null. Showing never blocks, so the
// user's choice comes back later through the answer callback.
QWidget* sheetHost() {
    if (QWidget* key = QApplication::activeWindow()) return key;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

namespace {

QMessageBox* warningBox(const QuickWebPublish::Alert& alert, QWidget* window) {
    auto* box = new QMessageBox(window);
    // The box deletes itself on closing, so a pointer returned by the present functions is good
    // only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // Gallery titles may come from another machine: never read them as HTML.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.messageText));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    // The informative text sits in a label of its own, which setTextFormat() above does not reach.
    // The label exists only once that text is set, so this loop must stay after it.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

// open() makes the box window-modal; without a window it stands alone, application-modal.
void present(QMessageBox* box, QWidget* window) {
    if (window) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

}  // namespace

QMessageBox* presentConfirmation(const QuickWebPublish::Confirmation& confirmation, QWidget* window,
                                 std::function<void(bool)> answer) {
    QMessageBox* box = warningBox(confirmation, window);
    QPushButton* unpublish = box->addButton(QStringLiteral("Unpublish"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Everything selected is online, so the command would withdraw: Return must not.
    box->setDefaultButton(cancel);
    // Esc and the close button count as "Cancel" and so answer false.
    box->setEscapeButton(cancel);
    // Shared so that the lambda, whose own captures are const, can still set it; the answer then
    // runs at most once.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, unpublish, answered, answer = std::move(answer)](int) {
        if (*answered) return;
        *answered = true;
        // Only a click on "Unpublish" gives true; any other way of closing the box gives false.
        if (answer) answer(box->clickedButton() == unpublish);
    });
    present(box, window);
    return box;
}

QMessageBox* presentFailure(const QuickWebPublish::Alert& alert, QWidget* window) {
    QMessageBox* box = warningBox(alert, window);
    // As the only button, "OK" also serves Esc.
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    present(box, window);
    return box;
}

QuickWebPublish::Environment make() {
    QuickWebPublish::Environment environment;
    environment.beep = [] { QApplication::beep(); };
    environment.copyToPasteboard = [](const std::string& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
    };
    environment.confirm = [](const QuickWebPublish::Confirmation& confirmation, std::function<void(bool)> answer) {
        presentConfirmation(confirmation, sheetHost(), std::move(answer));
    };
    environment.showFailure = [](const QuickWebPublish::Alert& alert) { presentFailure(alert, sheetHost()); };
    return environment;
}

void install() {
    QuickWebPublish::shared().setEnvironment(make());
    WebRepublisher::shared().setAlertSound([] { QApplication::beep(); });
}

}  // namespace vt::QtQuickWebPublishEnvironment
