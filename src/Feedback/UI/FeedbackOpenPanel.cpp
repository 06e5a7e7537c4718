// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackOpenPanel.h"

#include "Feedback/ZUVEFeedbackChatVM.h"

#include <QFileDialog>

namespace vt {

// Shows a file dialog without blocking: the call returns while the dialog is still open, and the
// chosen paths reach the model later through the filesSelected signal.
void chooseFeedbackImages(QWidget* window, ZUVEFeedbackChatVM& model) {
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(QStringLiteral(
        "Images and documents (*.png *.jpg *.jpeg *.jpe *.gif *.webp *.svg *.tif *.tiff *.heic *.heif *.bmp *.ico "
        "*.jp2 *.pict *.pdf *.eps *.ai *.psd *.sketch *.indd *.afdesign *.cdr *.zip)"));
    // The model may be gone by the time files are chosen. The lambda holds it only by reference,
    // so the lifetime token must be tested before that reference is used.
    QObject::connect(panel, &QFileDialog::filesSelected, panel,
                     [&model, alive = model.lifetime()](const QStringList& files) {
                         if (alive.expired()) return;
                         std::vector<std::filesystem::path> paths;
                         for (const QString& file : files) paths.emplace_back(file.toStdString());
                         model.addFiles(paths);
                     });
    if (window) {
        panel->setWindowModality(Qt::WindowModal);
        panel->open();
    } else {
        panel->show();
    }
}

}  // namespace vt
