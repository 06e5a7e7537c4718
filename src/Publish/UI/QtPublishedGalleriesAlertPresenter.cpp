// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/QtPublishedGalleriesAlertPresenter.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace vt {

// Also false when there is no window behind it, so callers need no separate null check.
bool PublishedGalleriesQtAlertWindow::isVisible() const { return window_ && window_->isVisible(); }

// Builds the box without showing it. The box deletes itself on close, so a caller that opens it
// must not delete it too. The answer is kept in the box's own connection and gets the button's
// index in `alert.buttons` plus the field's text.
QMessageBox* QtPublishedGalleriesAlertPresenter::makeMessageBox(const PublishedGalleriesAlert& alert, QWidget* parent,
                                                                Answer answer) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(alert.style == PublishedGalleriesAlert::Style::warning ? QMessageBox::Warning
                                                                        : QMessageBox::Information);
    // Titles, links and error texts may come from another machine: never read them as HTML.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.message));
    // Runs after both texts are set, because the box creates the label for the informative text
    // only when that text is given.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);

    QLineEdit* field = nullptr;
    if (alert.textField) {
        field = new QLineEdit(box);
        field->setObjectName(QStringLiteral("alertTextField"));
        field->setFixedSize(alert.textField->width, alert.textField->height);
        field->setPlaceholderText(QString::fromStdString(alert.textField->placeholder));
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(field, grid->rowCount(), 1, 1, grid->columnCount() - 1, Qt::AlignLeft);
    }

    std::vector<QAbstractButton*> buttons;
    QPushButton* returnButton = nullptr;
    for (const auto& wanted : alert.buttons) {
        // The destructive flag is tested first and wins over the title. Apart from that, Cancel
        // and OK get the reject role and other titles the accept role.
        const auto role = wanted.destructive                                   ? QMessageBox::DestructiveRole
                          : wanted.title == "Cancel" || wanted.title == "OK"     ? QMessageBox::RejectRole
                                                                             : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(QString::fromStdString(wanted.title), role);
        buttons.push_back(button);
        if (wanted.returnKey) returnButton = button;
        if (wanted.title == "Cancel") box->setEscapeButton(button);
    }
    // Without a button marked for Return, the first one becomes the default. For a destructive
    // button followed by Cancel, neither marked, Return presses the destructive one and Escape
    // presses Cancel.
    if (!buttons.empty()) box->setDefaultButton(returnButton ? returnButton : static_cast<QPushButton*>(buttons[0]));
    // A lone button answers to Escape whatever its title is.
    if (buttons.size() == 1) box->setEscapeButton(buttons[0]);

    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [buttons, field, answer = std::move(answer)](QAbstractButton* clicked) {
                         // The box may arrange buttons by role, so the index is looked up in the
                         // order of the alert, not by position on screen. Clicking the second
                         // button without a text field gives 1 and an empty string.
                         for (std::size_t i = 0; i < buttons.size(); ++i)
                             if (buttons[i] == clicked) {
                                 if (answer) answer(i, field ? field->text().toStdString() : std::string());
                                 return;
                             }
                     });
    // Comes after the default button is set, since that moves the focus to the button and typing
    // would miss the field.
    if (field) field->setFocus();
    return box;
}

void QtPublishedGalleriesAlertPresenter::present(const PublishedGalleriesAlert& alert,
                                                 PublishedGalleriesAlertWindow* sheetWindow, Answer answer) {
    // A null window or one of another kind gives null here, and the box then opens without a
    // parent.
    auto* onWindow = dynamic_cast<PublishedGalleriesQtAlertWindow*>(sheetWindow);
    QWidget* parent = onWindow ? onWindow->widget() : nullptr;
    QMessageBox* box = makeMessageBox(alert, parent, std::move(answer));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Returns at once without waiting for a choice; the answer arrives later through the click
    // handler.
    box->open();
}

}  // namespace vt
