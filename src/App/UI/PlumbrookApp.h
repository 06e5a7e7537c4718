// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/AppDelegate.h"
#include "Platform/Observable/Published.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QApplication;
class QMainWindow;

namespace vt {

// The application object: owns the delegate and the main window, wires the Qt event loop to
// the main queue and declares the main menu.
class PlumbrookApp : public QObject {
    Q_OBJECT
public:
    PlumbrookApp(QApplication& application, QStringList openRequests);
    ~PlumbrookApp() override;

    int run();

private:
    void buildMainWindow();
    void buildMenus();
    void applyDarkAppearance();
    void resizeFirstMainWindow();

    QApplication& application_;
    QStringList openRequests_;
    AppDelegate delegate_;
    std::unique_ptr<QMainWindow> mainWindow_;
    platform::Subscription statusSubscription_;
};

}  // namespace vt
