// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/PresetNameSheet.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Builds the default name dialog and turns its outcome into one call of the completion. Both ways
// the dialog can end, finishing or being destroyed, share one holder for the completion, and
// whichever comes first empties it. The call returns while the dialog is still open, so the texts
// are copied out of the sheet, which the caller may then discard.
void showSheet(QWidget* window, const PresetNameSheet& sheet, PresetNameSheet::Completion completion) {
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QString::fromStdString(sheet.message));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QString::fromStdString(sheet.message));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* informative = new QLabel(QString::fromStdString(sheet.informativeText));
    informative->setWordWrap(true);
    layout->addWidget(informative);
    auto* field = new QLineEdit(QString::fromStdString(sheet.suggestedName));
    field->setPlaceholderText(QStringLiteral("Preset name"));
    field->setFixedSize(260, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Answered exactly once, also when the dialog goes away with its window.
    auto answer = std::make_shared<PresetNameSheet::Completion>(std::move(completion));
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, field](int result) {
        // An empty holder means the answer was already given.
        if (!*answer) return;
        // Emptied before the call, so anything the completion triggers, such as closing the
        // window, cannot answer again.
        auto done = std::exchange(*answer, nullptr);
        done(result == QDialog::Accepted ? std::optional(field->text().toStdString()) : std::nullopt);
    });
    // Covers a dialog deleted without finishing, which counts as a cancel. It uses only the
    // holder, because the name field is already gone by then.
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        if (*answer) std::exchange(*answer, nullptr)(std::nullopt);
    });
    dialog->open();
    field->setFocus();
    // With the suggestion selected, typing replaces it and Return accepts it through the default
    // Save button.
    field->selectAll();
}

}  // namespace

PresetNameSheet::Presenter& PresetNameSheet::presenter() {
    static platform::detail::NoDestructor<Presenter> presenter(&showSheet);
    return *presenter;
}

}  // namespace vt
