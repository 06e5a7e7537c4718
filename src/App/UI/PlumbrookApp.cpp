// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/PlumbrookApp.h"

#include "App/UI/ApplicationStyle.h"
#include "App/UI/DarkPalette.h"
#include "App/Launch/PresetsMenuWiring.h"
#include "App/Menu/MainMenuModel.h"
#include "Cloud/Client/Container.h"
#include "App/UI/ExtraWindowClosing.h"
#include "App/UI/MainMenuBar.h"
#include "App/UI/QueuedCommandOrder.h"
#include "App/UI/SingleInstance.h"
#include "App/UI/SyncStatusWiring.h"
#include "Browser/Model/FolderManager.h"
#include "SharedFolders/Guards/PreviewOnlyNotice.h"
#include "SharedFolders/UI/SharingViews.h"
#include "Sync/UI/Activity/ICloudActivityTab.h"
#include "Browser/Sidebar/FolderManagerSidebarFavourites.h"
#include "Browser/UI/CacheProgressStrip.h"
#include "Browser/UI/FilterPanelView.h"
#include "Browser/UI/FolderRow.h"
#include "Browser/UI/FolderBrowserView.h"
#include "Browser/UI/FullscreenImageLayer.h"
#include "Browser/UI/MainToolbarView.h"
#include "Browser/UI/NewContentView.h"
#include "Browser/UI/SharedSections/SharedSidebarSections.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/UI/StateRestorationInstaller.h"
#include "Browser/Undo/BrowserUndo.h"
#include "Browser/Window/RestorationCrashGuard.h"
#include "Feedback/UI/FeedbackPlatformSupport.h"
#include "Feedback/UI/ZUVEFeedbackPaletteController.h"
#include "Feedback/UI/ZUVEFeedbackWindow.h"
#include "Panels/UI/Settings/PreferencesView.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Editor/UI/AppleRawEditWindowController.h"
#include "Editor/UI/EditorPaletteExtensions.h"
#include "Editor/UI/EditorWindowMenusInstall.h"
#include "Editor/UI/RawEditWindowController.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/ApplicationNotifications.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Text/ShortcutText.h"
#include "Platform/UI/QtMainQueueExecutor.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Undo/UndoManager.h"
#include "Presets/UI/PresetsMenu.h"
#include "Publish/UI/PublishWindowController.h"
#include "Publish/UI/QuickWeb/QtQuickWebPublishEnvironment.h"
#include "Publish/UI/SharedGallery/SharedGalleryWindowController.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Utils/Launch/LaunchInstalls.h"
#include "Editor/UI/EditorWindowController.h"
#include "Feedback/AttachmentImageReader.h"
#include "Feedback/Crash/CrashReport.h"
#include "Feedback/FeedbackContext.h"
#include "Panels/UI/CacheLogView.h"
#include "Publish/QuickWeb/QuickWebPublish.h"
#include "Publish/Republish/WebRepublisher.h"
#include "SharedFolders/Flows/FolderShareFlows.h"
#include "SharedFolders/Participant/SidebarFavourites.h"
#include "SharedFolders/UI/QtShareAlertPresenter.h"
#include "Utils/Security/VTSecurityScope.h"
#include "Utils/Migrations/BundleIdentityMigration.h"
#include "Utils/Migrations/SandboxDataMigration.h"
#include "Utils/UI/GrantAccessPanel.h"
#include "Utils/Updater/VTUpdater.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace vt {

namespace {

const char* const kWindowTitle = "Vantrel";

// The windows that can become the main window: the browser window first, as it is the
// application's first window.
QList<QWidget*> mainCapableWindows(QWidget* browserWindow) {
    QList<QWidget*> windows;
    if (browserWindow) windows << browserWindow;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w != browserWindow) windows << w;
    return windows;
}

// The owner's sharing commands of the "Shared by me" rows: the same commands as the
// favourites' share menu, looked up when used (the sharing views install them).
SharedByMeActions sharedByMeActions() {
    const auto command = [](std::function<void(const std::filesystem::path&)> FavoriteSharing::*member) {
        return [member](const std::filesystem::path& url) {
            if (const auto& run = FavoriteSharing::shared().*member) run(url);
            else QApplication::beep();
        };
    };
    SharedByMeActions actions;
    actions.openSharingOptions = command(&FavoriteSharing::showSharingOptions);
    actions.showParticipantsWindow = command(&FavoriteSharing::showParticipants);
    actions.confirmStopSharing = command(&FavoriteSharing::confirmStopSharing);
    return actions;
}

// The refusal of a vector document where a photograph is needed: an informational alert,
// run modally.
void showVectorDocumentAlert(const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Information, QString(), QString::fromStdString(message), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(informative));
    box.exec();
}

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    // An alert waiting for its answer stays over the windows it blocks.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace

PlumbrookApp::PlumbrookApp(QApplication& application, QStringList openRequests, SingleInstance* singleInstance)
    : application_(application), openRequests_(std::move(openRequests)) {
    platform::MainQueue::installExecutor(std::make_shared<platform::QtMainQueueExecutor>());
    LaunchInstalls::note("main queue on the event loop", &platform::MainQueue::hasExecutor);
    // Key hints that plain C++ code writes name the keys as this desktop prints them.
    platform::setShortcutFormatter([](std::string_view portable) {
        const QKeySequence key(QString::fromUtf8(portable.data(), qsizetype(portable.size())), QKeySequence::PortableText);
        return key.toString(QKeySequence::NativeText).toStdString();
    });
    LaunchInstalls::note("key hints as this desktop prints them", &platform::hasShortcutFormatter);
    // The dark look before any view exists: views that take a colour from the palette when
    // they are made (the sync item's secondary title) would keep the light palette's
    // near-black otherwise. The launch step sets it again, to the same.
    applyDarkAppearance();
    installGrantAccessPanel();
    LaunchInstalls::note("grant access panel", &VTSecurityScope::hasOpenPanelPresenter);
    // The grid's level follows the main screen's pixel density.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ThumbnailScheduler::setBackingScale(screen->devicePixelRatio());

    // The application object's own start, in this order.
    migrateBundleIdentityPreferences();
    migrateSandboxData();
    // Before the folder model creates the selection, which reads the stored one: a launch
    // that follows a crash during state restoration starts without that state.
    RestorationCrashGuard::recoverAtLaunch(platform::UserDefaults::standard());
    // Disks come and go unannounced on Linux: the mount table's poll posts their mount and
    // unmount, so the folder model takes an unplugged disk offline (and back) while idle.
    platform::MountTable::shared().startMonitoring();
    LaunchInstalls::note("mount table monitoring", [] { return platform::MountTable::shared().isMonitoring(); });
    FolderManager::shared();
    // Mirrored shared folders and devices are pinned in, and followed by, this model's sidebar.
    FolderManagerSidebarFavourites::installShared();
    LaunchInstalls::note("sidebar favourites of the folder model", [] { return SidebarFavourites::installed() != nullptr; });

    delegate_.onSetDarkAppearance = [this] { applyDarkAppearance(); };
    delegate_.onResizeFirstWindow = [this] { resizeFirstMainWindow(); };
    delegate_.onInstallPresetsMenu = [this] { installPresetsMenu(); };
    delegate_.onRestoreFeedbackPalette = [] { ZUVEFeedbackPaletteController::shared().restoreVisibility(); };
    delegate_.onBringWindowsForward = [this](bool allWindows) {
        for (QWidget* w : mainCapableWindows(mainWindow_.get())) {
            bringForward(w);
            if (!allWindows) break;
        }
    };
    delegate_.onCloseExtraVisibleWindows = [] { closeExtraVisibleWindows(); };
    delegate_.onActivateApplication = [this] {
        if (mainWindow_) mainWindow_->activateWindow();
    };
    delegate_.onBringFirstVisibleWindowForward = [] {
        if (QWidget* first = visibleDocumentWindows().value(0)) bringForward(first);
    };
    delegate_.onOpenSharedGallery = [](const cloud::ShareMetadata& metadata) {
        SharedGalleryWindowController::open(metadata);
    };
    delegate_.onLibraryFolderShareAccepted = [](const cloud::ZoneID& zone, const std::optional<std::string>& owner) {
        SharedFolderParticipantService::shared().didAcceptShare(zone, owner);
        platform::onMain([] { LibrarySyncManager::shared().checkNow(); });
    };
    LaunchInstalls::note("application delegate's window and sharing hooks", [self = QPointer<PlumbrookApp>(this)] {
        if (!self) return false;
        const AppDelegate& installed = self->delegate_;
        return installed.onSetDarkAppearance && installed.onResizeFirstWindow && installed.onInstallPresetsMenu &&
               installed.onRestoreFeedbackPalette && installed.onBringWindowsForward &&
               installed.onCloseExtraVisibleWindows && installed.onActivateApplication &&
               installed.onBringFirstVisibleWindowForward && installed.onOpenSharedGallery &&
               installed.onLibraryFolderShareAccepted;
    });
    connect(&application_, &QApplication::aboutToQuit, this, [this] { delegate_.applicationWillTerminate(); });
    connect(&application_, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            platform::NotificationCenter::defaultCenter().post(platform::applicationDidBecomeActiveNotification);
    });
    if (singleInstance) {
        connect(singleInstance, &SingleInstance::pathsReceived, this, [this](const QStringList& paths) {
            if (paths.isEmpty())
                delegate_.applicationShouldHandleReopen(mainWindow_ && mainWindow_->isVisible());
            else
                openPaths(paths);
        });
    }

    buildMainWindow();
}

PlumbrookApp::~PlumbrookApp() {
    for (const auto& token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void PlumbrookApp::installPresetsMenu() {
    if (!presetsMenu_) presetsMenu_ = std::make_unique<PresetsMenu>();
    presetsMenu_->install(mainWindow_->menuBar());
    LaunchInstalls::note("presets menu in the menu bar", [self = QPointer<PlumbrookApp>(this)] {
        return self && self->presetsMenu_ && self->presetsMenu_->isInstalledIn(self->mainWindow_->menuBar());
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    // Another part of the program may rebuild the menu bar; the menu comes back on activation.
    observers_.push_back(center.addObserver(platform::applicationDidBecomeActiveNotification,
                                            platform::DispatchQueue::main(), [this](const platform::Notification&) {
                                                if (presetsMenu_) presetsMenu_->install(mainWindow_->menuBar());
                                            }));
}

void PlumbrookApp::buildMainWindow() {
    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setWindowTitle(QString::fromUtf8(kWindowTitle));
    // Its close button quits when it is the last window.
    deferCloseButtonBehindQueuedCommands(mainWindow_.get());
    undoManager_ = std::make_shared<platform::UndoManager>();
    installFullscreenImageLayer();
    FolderBrowserView::setProgressStripFactory([] { return new CacheProgressStrip; });
    installICloudActivityTab();
    LaunchInstalls::note("log panel's cloud tab", &CacheLogView::hasICloudTabFactory);
    FolderBrowserView::setFilterPanelFactory(
        [] { return new FilterPanelView(FilterPanelModel::make(FolderManager::shared())); });
    NewContentView::setSidebarFactory([] { return new FolderBrowserView; });
    NewContentView::setToolbarFactory([](NewContentModel& model) { return new MainToolbarView(model); });
    installSyncStatusViews([this] { showSettings(); });
    installSharedSidebarSections(sharedByMeActions());
    LaunchInstalls::note("folder sidebar's filter panel, progress strip and shared sections",
                         &FolderBrowserView::hasEveryFactory);
    NewContentView::setStateRestorationInstaller(&installStateRestoration);
    installEditorPaletteExtensions();
    NewContentView::setCommandServicesExtender([](MainWindowCommandServices& services) {
        services.openEditWindow = [](const std::filesystem::path& url) { RawEditWindowController::open(url); };
        services.openAppleEditWindow = [](const std::filesystem::path& url) { AppleRawEditWindowController::open(url); };
        services.showPublishWindow = [](const std::vector<std::filesystem::path>& urls, PublishDestination destination) {
            PublishWindowController::show(urls, destination);
        };
    });
    LaunchInstalls::note("browser window's sidebar, toolbar, full screen, commands and state restoration",
                         &NewContentView::hasEveryFactory);
    installEditorWindowMenus();
    LaunchInstalls::note("editor window's palettes, menus and panels", [] {
        const EditorWindowExtensions& installed = EditorWindowExtensions::shared();
        // One builder each from the palettes and the menus.
        return installed.onBuilt.size() >= 2 && installed.refreshOpenPalettes && installed.pluginLabel &&
               installed.updateScopeBackend && installed.syncOFXPanel && installed.closeOFXParamsPanel;
    });
    // Folder sharing: the alerts, sheet and participants window, and the editor's preview notice.
    installSharingViews();
    LaunchInstalls::note("folder sharing's alerts, sheet, dialog and participants window", [] {
        const FolderShareFlowServices& installed = FolderShareFlows::shared().services();
        return std::dynamic_pointer_cast<QtShareAlertPresenter>(ShareAlertPresenter::current()) &&
               installed.makeProgressSheet && installed.showShareDialog && installed.showParticipantsWindow;
    });
    RawEditWindowController::previewOnlyNotice() = [](const std::filesystem::path& url) { alertIfPreviewOnly(url); };
    LaunchInstalls::note("editor's preview-only notice", [] { return bool(RawEditWindowController::previewOnlyNotice()); });
    QtQuickWebPublishEnvironment::install();
    LaunchInstalls::note("quick web publish's questions and failures, and the republisher's sound", [] {
        return QuickWebPublish::shared().hasDesktopEnvironment() && WebRepublisher::shared().hasAlertSound();
    });
    // A favourite's "Publish Folder Online…" opens the same publish window as the browser's
    // publish commands, on the public web.
    FolderRow::setPublishSheet([](const std::vector<std::filesystem::path>& photos) {
        PublishWindowController::show(photos, PublishDestination::publicWeb);
    });
    LaunchInstalls::note("favourite's publish sheet", &FolderRow::hasPublishSheet);
    // Edit, Edit (LibRaw Engine) and Space refuse vector documents with this alert.
    VectorDocumentRenderer::setAlertPresenter(&showVectorDocumentAlert);
    LaunchInstalls::note("vector document alert", &VectorDocumentRenderer::hasAlertPresenter);
    // The main window group's content: one browser content view per window.
    mainWindow_->setCentralWidget(
        new NewContentView([weak = std::weak_ptr<platform::UndoManager>(undoManager_)] { return weak.lock(); }));
    mainWindow_->resize(1200, 800);
    BrowserUndo::shared().setUndoManagerProvider(
        [weak = std::weak_ptr<platform::UndoManager>(undoManager_)] { return weak.lock(); });
    LaunchInstalls::note("browser undo's window undo manager", [] { return BrowserUndo::shared().hasUndoManagerProvider(); });
    buildMenus();
}

void PlumbrookApp::buildMenus() {
    MainMenuServices services = sharedMainMenuServices();
    services.showSettings = [this] { showSettings(); };
    services.showFeedbackWindow = [] { ZUVEFeedbackWindow::shared().show(); };
    services.toggleFeedbackPalette = [] { ZUVEFeedbackPaletteController::shared().toggle(); };
    services.quit = [this] { quitAfterQueuedCommands(application_); };
    services.closeWindow = [] {
        if (QWidget* w = QApplication::activeWindow()) closeAfterQueuedCommands(w);
    };
    services.selectAll = [this] { delegate_.selectAll(); };
    services.undoManager = [this] { return undoManager_; };
    services.beep = [] { QApplication::beep(); };
    std::vector<MenuModel> menus = buildMainMenu(services);

    // The outcome of the last update check, shown under the command.
    QMenuBar* bar = mainWindow_->menuBar();
    populateMenuBar(*bar, menus);
    // The menu bar lives in the main window, but Close acts on whichever window is active
    // (Settings, Published Galleries, an editor) and Quit from any of them, as a desktop-wide
    // menu bar's would.
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+W")) ||
            action->shortcut() == QKeySequence(QStringLiteral("Ctrl+Q")))
            action->setShortcutContext(Qt::ApplicationShortcut);
    QMenu* appMenu = bar->actions().first()->menu();
    QAction* updateStatus = new QAction(appMenu);
    updateStatus->setEnabled(false);
    updateStatus->setVisible(false);
    appMenu->insertAction(appMenu->actions().value(2), updateStatus);
    auto applyStatus = [updateStatus](const UpdateStatus& status) {
        updateStatus->setText(QString::fromStdString(status.text));
        updateStatus->setVisible(!status.text.empty());
    };
    applyStatus(VTUpdater::shared().status().get());
    statusSubscription_ = VTUpdater::shared().status().subscribe(applyStatus);
    // A check the user asked for answers in a window of its own, "no feed configured" too.
    VTUpdater::shared().setUserCheckAnswer([](const UpdateStatus& status) {
        const bool failed = status.state == UpdateStatus::State::failed;
        auto* box = new QMessageBox(failed ? QMessageBox::Warning : QMessageBox::Information,
                                    QStringLiteral("Check for Updates"), QString::fromStdString(status.text),
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    LaunchInstalls::note("update check's answer window", [] { return VTUpdater::shared().hasUserCheckAnswer(); });
}

void PlumbrookApp::showSettings() {
    if (!settingsWindow_) {
        // A fresh view each time the window opens: it starts on its first pane.
        settingsWindow_ = new PreferencesView;
        settingsWindow_->setWindowFlag(Qt::Window);
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        settingsWindow_->setWindowTitle(QStringLiteral("Settings"));
    }
    bringForward(settingsWindow_);
}

std::filesystem::path PlumbrookApp::requestedPath(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString();
}

bool PlumbrookApp::opensLocation(const QStringList& paths) {
    // Only the first request is opened; a share invitation opens no folder.
    if (paths.isEmpty() || cloud::Container::isShareInvitationURL(paths.first().toStdString())) return false;
    std::error_code error;
    return std::filesystem::exists(requestedPath(paths.first()), error);
}

void PlumbrookApp::openPaths(const QStringList& paths) {
    // What is opened shows in the browser window: closed while another window kept the
    // program running, it comes back, as a start of the program is the way back to it here.
    if (mainWindow_ && !mainWindow_->isVisible()) bringForward(mainWindow_.get());
    std::vector<AppDelegate::URL> urls;
    for (const QString& path : paths) {
        // A share invitation is a URL, not a path to resolve.
        if (cloud::Container::isShareInvitationURL(path.toStdString())) urls.emplace_back(path.toStdString());
        else urls.emplace_back(requestedPath(path));
    }
    delegate_.openURLs(urls);
}

void PlumbrookApp::applyDarkAppearance() {
    QApplication::setStyle(makeApplicationStyle());
    QApplication::setPalette(darkApplicationPalette());
}

void PlumbrookApp::resizeFirstMainWindow() {
    const QList<QWidget*> windows = mainCapableWindows(mainWindow_.get());
    if (windows.isEmpty()) return;
    QWidget* window = windows.first();
    if (window->isFullScreen()) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The work area less the window manager's frame, so the title bar stays on screen; then
    // maximised, which the window manager fits to the work area itself (and the size above
    // is what un-maximising returns to).
    const QRect area = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    window->resize((area.size() - frame).expandedTo(window->minimumSizeHint()));
    window->move(area.topLeft());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void PlumbrookApp::launch() {
    installFeedbackPlatformSupport();
    LaunchInstalls::note("feedback's screen, keyboard, attachment reader and crash consent", [] {
        const FeedbackEnvironment& environment = FeedbackEnvironment::shared();
        return environment.mainScreen && environment.keyboardLayout && hasLentImageReader() &&
               hasCrashReportConsentPrompt();
    });
    // Started on a folder or photo: that is the first folder opened. Reopening the last one
    // (or home) first would scan and fill a folder nobody asked for ahead of it.
    if (opensLocation(openRequests_)) FolderManager::shared().skipLastDirectoryRestoration();
    mainWindow_->show();
    delegate_.applicationDidFinishLaunching();
    // After the window's reopening of the last folder, which it queued when it was shown.
    if (!openRequests_.isEmpty()) platform::onMain([this] { openPaths(openRequests_); });
}


}  // namespace vt
