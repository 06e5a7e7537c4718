// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/FoldersPanel.h"

#include <QAbstractItemView>
#include <QFileDialog>

namespace vt::platform {

QFileDialog* makeFoldersPanel(QWidget* parent) {
    auto* panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // The folder mode makes the lists single-selection; this comes after it.
    for (auto* view : panel->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return panel;
}

}  // namespace vt::platform
