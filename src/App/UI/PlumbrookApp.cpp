// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/PlumbrookApp.h"

#include "Browser/Model/FolderManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/QtMainQueueExecutor.h"
#include "Utils/Migrations/BundleIdentityMigration.h"
#include "Utils/Migrations/SandboxDataMigration.h"
#include "Utils/UI/GrantAccessPanel.h"
#include "Utils/Updater/VTUpdater.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

namespace {

const char* const kWindowTitle = "Vantrel \u2014 Developer ID";

}  // namespace

PlumbrookApp::PlumbrookApp(QApplication& application, QStringList openRequests)
    : application_(application), openRequests_(std::move(openRequests)) {
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    installGrantAccessPanel();

    // The application object's own start: the one-time migrations, in this order.
    migrateBundleIdentityPreferences();
    migrateSandboxData();
    FolderManager::shared();

    delegate_.onSetDarkAppearance = [this] { applyDarkAppearance(); };
    delegate_.onResizeFirstWindow = [this] { resizeFirstMainWindow(); };
    delegate_.onBringWindowsForward = [](bool allWindows) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (!w->isWindow()) continue;
            w->show();
            w->raise();
            w->activateWindow();
            if (!allWindows) break;
        }
    };
    connect(&application_, &QApplication::aboutToQuit, this, [this] { delegate_.applicationWillTerminate(); });

    buildMainWindow();
}

PlumbrookApp::~PlumbrookApp() = default;

void PlumbrookApp::buildMainWindow() {
    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setWindowTitle(QString::fromUtf8(kWindowTitle));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    const QString folder = openRequests_.isEmpty() ? QDir::homePath() : openRequests_.first();
    auto* label = new QLabel(QStringLiteral("Vantrel\n\n%1").arg(QDir::toNativeSeparators(folder)));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    mainWindow_->setCentralWidget(content);
    mainWindow_->resize(1200, 800);
    buildMenus();
}

void PlumbrookApp::buildMenus() {
    QMenu* appMenu = mainWindow_->menuBar()->addMenu(QStringLiteral("Vantrel"));
    QAction* settings = appMenu->addAction(QStringLiteral("Settings\u2026"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    QAction* check = appMenu->addAction(QStringLiteral("Check for Updates\u2026"));
    connect(check, &QAction::triggered, this, [] { VTUpdater::shared().checkForUpdates(); });
    // The outcome of the last check, shown under the command.
    QAction* updateStatus = appMenu->addAction(QString());
    updateStatus->setEnabled(false);
    updateStatus->setVisible(false);
    auto applyStatus = [updateStatus](const UpdateStatus& status) {
        updateStatus->setText(QString::fromStdString(status.text));
        updateStatus->setVisible(!status.text.empty());
    };
    applyStatus(VTUpdater::shared().status().get());
    statusSubscription_ = VTUpdater::shared().status().subscribe(applyStatus);
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Vantrel"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, &application_, &QApplication::quit);
}

void PlumbrookApp::applyDarkAppearance() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(22, 22, 22));
    dark.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(45, 45, 45));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    QApplication::setPalette(dark);
}

void PlumbrookApp::resizeFirstMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(w);
        if (!window) continue;
        if (window->isFullScreen()) return;
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        window->setGeometry(screen->availableGeometry());
        return;
    }
}

int PlumbrookApp::run() {
    mainWindow_->show();
    delegate_.applicationDidFinishLaunching();
    return application_.exec();
}

}  // namespace vt
