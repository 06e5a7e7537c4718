// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/UI/XMPDataWindowController.h"

#include "Platform/UI/WindowCloseKeys.h"
#include "Metadata/Inspector/XMPDataText.h"
#include "Metadata/UI/XMPDataWindowView.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace vt {

// Opens the inspector window for one image, or tells the user that there is nothing to inspect.
// showXMPDataWindow makes the check and then leaves the building to openXMPDataWindow, which can
// also be called directly. The window has no parent and deletes itself on close, so a returned
// pointer is valid only until then.
XMPDataWindowController::XMPDataWindowController(QWidget* parent) : QMainWindow(parent) {}

XMPDataWindowController* openXMPDataWindow(const std::filesystem::path& imageURL) {
    auto* window = new XMPDataWindowController();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("XMP Data - ") + QString::fromStdString(imageURL.filename().string()));
    // The window owns its central widget, so the view goes away with it.
    window->setCentralWidget(new XMPDataWindowView(imageURL, window));
    platform::closeWithKeyboard(window);
    window->resize(800, 600);
    // There may be no primary screen; the window then stays where the system puts it. The resize
    // above comes first because centring uses the frame's size.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    return window;
}

XMPDataWindowController* showXMPDataWindow(const std::filesystem::path& imageURL, QWidget* alertParent) {
    if (!hasXMPDataToShow(imageURL)) {
        QMessageBox alert(QMessageBox::Information, QObject::tr("No XMP Data"),
                          QObject::tr("No XMP Data"), QMessageBox::Ok, alertParent);
        alert.setInformativeText(
            QObject::tr("This image does not have XMP sidecar file or embedded XMP metadata."));
        alert.button(QMessageBox::Ok)->setText(QObject::tr("OK"));
        // Blocks in its own event loop until the alert is dismissed.
        alert.exec();
        return nullptr;
    }
    return openXMPDataWindow(imageURL);
}

}  // namespace vt
