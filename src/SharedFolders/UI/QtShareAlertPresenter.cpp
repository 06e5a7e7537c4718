// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/UI/QtShareAlertPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace vt {

std::size_t QtShareAlertPresenter::runModal(const ShareAlert& alert) {
    QMessageBox box(alert.style == ShareAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString(), QString(), QMessageBox::NoButton, QApplication::activeWindow());
    // Folder and people names come from other users: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(alert.title));
    box.setInformativeText(QString::fromStdString(alert.message));
    // The box does not pass the text format on to the informative text's label.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    if (buttons.empty()) buttons.push_back(box.addButton(QMessageBox::Ok));
    if (auto* first = qobject_cast<QPushButton*>(buttons.front())) box.setDefaultButton(first);
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    // Closed without a button: the last one, the way out.
    return buttons.size() - 1;
}

void QtShareAlertPresenter::beep() { QApplication::beep(); }

void QtShareAlertPresenter::copyText(const std::string& text) {
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace vt
