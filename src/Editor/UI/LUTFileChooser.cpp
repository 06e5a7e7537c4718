// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/LUTFileChooser.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <QFileDialog>

namespace vt {

namespace {

// Shows the default LUT file dialog and passes its result to the completion. The dialog opens
// without blocking, so the completion runs after this function has returned, and the dialog
// deletes itself on closing.
void showChooser(QWidget* window, LUTFileChooser::Completion completion) {
    auto* dialog = new QFileDialog(window, QStringLiteral("Choose a .cube LUT"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("LUT (*.cube *.CUBE)"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Choose a .cube LUT"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        const QStringList files = dialog->selectedFiles();
        // Accepting without a selected file counts as a cancel, so the completion never gets an
        // empty list's first entry.
        if (result == QDialog::Accepted && !files.isEmpty()) completion(std::filesystem::path(files.first().toStdString()));
        else completion(std::nullopt);
    });
    dialog->open();
}

}  // namespace

LUTFileChooser::Presenter& LUTFileChooser::presenter() {
    static platform::detail::NoDestructor<Presenter> presenter(&showChooser);
    return *presenter;
}

}  // namespace vt
