// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/SharedGallery/SharedGalleryWindowController.h"

#include "Platform/Defaults/WindowFrameAutosave.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UI/WindowCloseKeys.h"
#include "Platform/UI/WindowFrameAutosaver.h"
#include "Publish/SharedGallery/SharedDownloadFolder.h"
#include "Publish/UI/SharedGallery/SharedGalleryView.h"

#include <QCoreApplication>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace vt {

namespace {

// Qt reads "[*]" in a window title as the unsaved-changes marker; a title from someone else
// is shown as written.
QString literalWindowTitle(const std::string& title) {
    return QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[[*]]"));
}

QRect availableScreen(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
}

}  // namespace

std::map<std::string, SharedGalleryWindowController*>& SharedGalleryWindowController::openWindows() {
    static std::map<std::string, SharedGalleryWindowController*> windows;
    return windows;
}

SharedGalleryWindowController* SharedGalleryWindowController::open(const cloud::ShareMetadata& metadata) {
    return open(metadata, SharedGalleryService::shared());
}

SharedGalleryWindowController* SharedGalleryWindowController::open(const cloud::ShareMetadata& metadata,
                                                                   SharedGalleryService& service) {
    const std::string key = metadata.share.recordID.zoneID.zoneName;
    auto& windows = openWindows();
    SharedGalleryWindowController* controller = nullptr;
    if (auto found = windows.find(key); found != windows.end()) {
        controller = found->second;
    } else {
        controller = new SharedGalleryWindowController(metadata, key, service);
        windows[key] = controller;
    }
    controller->show();
    controller->setWindowState(controller->windowState() & ~Qt::WindowMinimized);
    controller->raise();
    controller->activateWindow();
    return controller;
}

SharedGalleryWindowController::SharedGalleryWindowController(const cloud::ShareMetadata& metadata, std::string key,
                                                             SharedGalleryService& service)
    : key_(std::move(key)), viewModel_(SharedGalleryViewModel::create(metadata, service)) {
    setWindowTitle(literalWindowTitle(SharedGalleryViewModel::windowTitle(metadata)));
    viewModel_->showAlert = [this](const std::string& message, const std::string& info, std::function<void()> dismissed) {
        showAlert(message, info, std::move(dismissed));
    };
    viewModel_->presentSavePanel = [this](const SharedPhoto& photo, const std::filesystem::path& downloaded) {
        presentSavePanel(photo, downloaded);
    };
    view_ = new SharedGalleryView(viewModel_, this);
    setCentralWidget(view_);
    resize(contentWidth, contentHeight);
    restoreFrame();
    // Saves the frame whenever the shown window moves or changes size.
    new platform::WindowFrameAutosaver(this, QString::fromLatin1(frameAutosaveName));
    // A look at someone else's gallery, not a document of the user's: Esc closes it too.
    platform::closeWithKeyboard(this);
}

void SharedGalleryWindowController::restoreFrame() {
    // The saved size is kept; the window is then centred, as every new viewer window is.
    if (auto saved = platform::savedWindowFrame(platform::UserDefaults::standard(), frameAutosaveName))
        resize(std::max(int(saved->frame.width), minimumSizeHint().width()),
               std::max(int(saved->frame.height), minimumSizeHint().height()));
    QRect frame = frameGeometry();
    frame.moveCenter(availableScreen(this).center());
    move(frame.topLeft());
}

void SharedGalleryWindowController::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    auto& windows = openWindows();
    if (auto found = windows.find(key_); found != windows.end() && found->second == this) windows.erase(found);
    deleteLater();
}

void SharedGalleryWindowController::showAlert(const std::string& message, const std::string& informativeText,
                                              std::function<void()> dismissed) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(message), QMessageBox::Ok, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromStdString(informativeText));
    // The informative text would be guessed at as rich text; the error may quote a peer's name.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    alert->button(QMessageBox::Ok)->setText(QCoreApplication::translate("SharedGalleryWindowController", "OK"));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [dismissed = std::move(dismissed)](int) {
        if (dismissed) dismissed();
    });
    alert->open();
}

void SharedGalleryWindowController::presentSavePanel(const SharedPhoto& photo, const std::filesystem::path& downloaded) {
    // Not a sheet of this window: the panel stands on its own and answers when it closes.
    auto* panel = new QFileDialog(nullptr, QString(), QString(), QString());
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::DontConfirmOverwrite, false);
    // The proposed name is the photo's own, never a path into another folder.
    panel->selectFile(QString::fromStdString(SharedDownloadFolder::safeComponent(photo.filename)));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, panel, [downloaded, filename = photo.filename](const QString& chosen) {
        if (chosen.isEmpty()) return;
        // A full-size photo takes a while to copy: off the main thread.
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            ->async([downloaded, destination = std::filesystem::path(chosen.toStdString()), filename] {
                SharedGalleryViewModel::saveCopy(downloaded, destination, filename);
            });
    });
    panel->open();
}

}  // namespace vt
