// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridAlertBox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

namespace vt {

int runGridAlert(const GridAlert& alert, QWidget* parent) {
    QMessageBox box(alert.style == GridAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString(), QString::fromStdString(alert.message), QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(alert.informative));
    std::vector<QAbstractButton*> buttons;
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    // The first button accepts and the last one cancels, so Esc answers with it; Qt finds no
    // button for Esc by itself when two share the reject role.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const auto role = i == 0                     ? QMessageBox::AcceptRole
                          : i + 1 == titles.size() ? QMessageBox::RejectRole
                                                   : QMessageBox::ActionRole;
        buttons.push_back(box.addButton(QString::fromStdString(titles[i]), role));
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons[std::min(alert.defaultButton, buttons.size() - 1)]));
    box.setEscapeButton(buttons.back());
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? -1 : int(chosen - buttons.begin());
}

}  // namespace vt
