// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridRenameSheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

// Builds a dialog on the heap, opens it without blocking and reports the outcome through `answer`.
// The first button takes the accept role and the others the reject role; the button box passes
// these to the dialog, whose finished signal leads to the single call of `answer`. The prompt's
// texts are copied into the widgets, so the prompt need not outlive the call.
void showGridRenameSheet(QWidget* window, const GridRenamePrompt& prompt,
                         std::function<void(std::optional<std::string>)> answer) {
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("GridRenameSheet"));
    // The function returns while the dialog is still open, so the dialog has to delete itself once
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(QString::fromStdString(prompt.message));

    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QString::fromStdString(prompt.message), dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* informative = new QLabel(QString::fromStdString(prompt.informative), dialog);
    informative->setWordWrap(true);
    layout->addWidget(informative);

    auto* field = new QLineEdit(QString::fromStdString(prompt.text), dialog);
    field->setObjectName(QStringLiteral("GridRenameField"));
    field->setPlaceholderText(QString::fromStdString(prompt.placeholder));
    field->setFixedSize(280, 24);
    field->selectAll();
    layout->addWidget(field);

    auto* buttons = new QDialogButtonBox(dialog);
    for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
        QPushButton* button = buttons->addButton(QString::fromStdString(prompt.buttons[i]),
                                                 i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        if (i == 0) button->setDefault(true);
    }
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // `field` is a child of the dialog that sends this signal, so it still exists here. The text
    // is passed on as typed, even when empty or unchanged.
    QObject::connect(dialog, &QDialog::finished, dialog, [field, answer = std::move(answer)](int result) {
        if (result == QDialog::Accepted) answer(field->text().toStdString());
        else answer(std::nullopt);
    });
    dialog->open();
    // With this focus reason the line edit keeps the selection made above.
    field->setFocus(Qt::OtherFocusReason);
}

}  // namespace vt
