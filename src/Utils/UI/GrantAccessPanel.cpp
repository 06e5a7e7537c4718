// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/UI/GrantAccessPanel.h"

#include "Utils/Security/VTSecurityScope.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace vt {

namespace {

// Shows the folder request of VTSecurityScope as a modal Qt dialog and returns the first selected
// path, or nothing when the user cancels. installGrantAccessPanel registers it as the presenter,
// and requestAccess then calls it on the main thread and blocks until the dialog closes.
std::optional<std::filesystem::path> runPanel(const VTSecurityScope::OpenPanelRequest& request) {
    QFileDialog panel(QApplication::activeWindow());
    // Qt's own dialog, so that the message can be shown and folder creation turned off.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    // With the request's defaults this gives a dialog that picks an existing folder, lists folders
    // only and cannot create any.
    panel.setFileMode(request.canChooseFiles ? QFileDialog::ExistingFile : QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
    panel.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    panel.setDirectory(QString::fromStdString(request.directory.string()));
    panel.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    panel.setWindowModality(Qt::ApplicationModal);

    if (!request.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(request.message), &panel);
        message->setWordWrap(true);
        // Qt's own dialog lays itself out in a grid, so the message goes into a new last row
        // across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }

    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    // An accepted dialog without a selection is treated like a cancelled one.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace

void installGrantAccessPanel() { VTSecurityScope::setOpenPanelPresenter(runPanel); }

}  // namespace vt
