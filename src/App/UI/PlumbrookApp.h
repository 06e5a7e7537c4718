// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/AppDelegate.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>

class QApplication;
class QMainWindow;
class QWidget;

namespace vt::platform {
class UndoManager;
}

namespace vt {

class PresetsMenu;
class SingleInstance;

// The application object: owns the delegate, the main window and the Settings window,
// wires the Qt event loop to the main queue, declares the main menu and opens what the
// desktop hands over.
class PlumbrookApp : public QObject {
    Q_OBJECT
public:
    // `openRequests` are the paths of the command line; `singleInstance` (may be null)
    // delivers the paths of later launches.
    PlumbrookApp(QApplication& application, QStringList openRequests, SingleInstance* singleInstance = nullptr);
    ~PlumbrookApp() override;

    // Shows the window and finishes launching, then opens the command line's paths.
    void launch();

    AppDelegate& delegate() { return delegate_; }
    QMainWindow& mainWindow() { return *mainWindow_; }
    void showSettings();
    // The desktop's hand-over: the first path only.
    void openPaths(const QStringList& paths);

private:
    void buildMainWindow();
    void buildMenus();
    void applyDarkAppearance();
    void resizeFirstMainWindow();
    void installPresetsMenu();
    // A path handed over, made absolute against the working folder.
    static std::filesystem::path requestedPath(const QString& path);
    // Whether opening these requests opens a folder.
    static bool opensLocation(const QStringList& paths);

    QApplication& application_;
    QStringList openRequests_;
    AppDelegate delegate_;
    std::unique_ptr<QMainWindow> mainWindow_;
    // The browser window's undo manager: the browser's gestures and the Edit menu.
    std::shared_ptr<platform::UndoManager> undoManager_;
    QPointer<QWidget> settingsWindow_;
    platform::Subscription statusSubscription_;
    std::unique_ptr<PresetsMenu> presetsMenu_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace vt
