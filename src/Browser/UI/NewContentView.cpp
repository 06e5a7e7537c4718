// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/NewContentView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/UI/CentreColumnView.h"
#include "Browser/UI/EditorShadeView.h"
#include "Browser/UI/FilterPanelView.h"
#include "Browser/UI/GridFolderShareItems.h"
#include "Browser/UI/GridPaneView.h"
#include "Browser/Window/ActionTargets.h"
#include "Browser/Window/NewContentModel.h"
#include "Feedback/UI/ZUVEFeedbackChatButton.h"
#include "Metadata/UI/XMPDataWindowController.h"
#include "Panels/UI/CacheLogView.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/UI/PasteSpecialSheet.h"
#include "Publish/QuickWeb/QuickWebPublish.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishedGalleriesWindowController.h"
#include "SharedFolders/Guards/ReadOnlyShareGuard.h"
#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SkiaGrid/Host/GridWebPublishedPhotos.h"
#include "SkiaGrid/UI/SkiaGridView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QSplitter>

namespace vt {

namespace {

// Puts the browser window's content together: a splitter with sidebar, centre column and optional
// log pane, covered when needed by a full-screen layer and an editor shade. Parts made elsewhere
// come through factory slots shared by all views. The constructor reads the sidebar, toolbar,
// command and restoration slots once, so they have to be filled before a view is made; the
// full-screen slot is read at each update of that layer. Published values of the model drive the
// log pane, the layer and the shade. The first two treat their pointer as the present state and
// act only when it differs from the wanted one.
struct Factories {
    NewContentView::SidebarFactory sidebar;
    NewContentView::ToolbarFactory toolbar;
    NewContentView::FullscreenLayerFactory fullscreen;
    NewContentView::CommandServicesExtender commands;
    NewContentView::StateRestorationInstaller restoration;
};

// Made at first use, so the setters may run before anything else in this file has.
Factories& factories() {
    static platform::detail::NoDestructor<Factories> installed;
    return *installed;
}

// A side pane of the split view, held between its width limits whatever its content asks.
QWidget* framedPane(QWidget* content, int minimum, int ideal, int maximum, const char* name) {
    auto* pane = new QWidget;
    pane->setObjectName(QString::fromLatin1(name));
    pane->setMinimumWidth(minimum);
    pane->setMaximumWidth(maximum);
    // Only a starting width: the splitter may change it between the two limits.
    pane->resize(ideal, pane->height());
    auto* layout = new QHBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Null content leaves an empty pane that still holds its place in the splitter.
    if (content) layout->addWidget(content);
    return pane;
}

}  // namespace

void NewContentView::setSidebarFactory(SidebarFactory factory) { factories().sidebar = std::move(factory); }
void NewContentView::setToolbarFactory(ToolbarFactory factory) { factories().toolbar = std::move(factory); }
void NewContentView::setFullscreenLayerFactory(FullscreenLayerFactory factory) {
    factories().fullscreen = std::move(factory);
}
void NewContentView::setCommandServicesExtender(CommandServicesExtender extender) {
    factories().commands = std::move(extender);
}
void NewContentView::setStateRestorationInstaller(StateRestorationInstaller installer) {
    factories().restoration = std::move(installer);
}
// An empty function counts as not installed, so setting one takes a factory out again.
bool NewContentView::hasEveryFactory() {
    const Factories& installed = factories();
    return installed.sidebar && installed.toolbar && installed.fullscreen && installed.commands && installed.restoration;
}

// Without a model the view makes its own, and either way it owns it. The main layer is created
// before the shade, so the shade is stacked above it.
NewContentView::NewContentView(UndoManagerProvider undoManager, std::unique_ptr<NewContentModel> model, QWidget* parent)
    : QWidget(parent), model_(model ? std::move(model) : std::make_unique<NewContentModel>()),
      undoManager_(std::move(undoManager)) {
    mainLayer_ = new QWidget(this);
    auto* layout = new QHBoxLayout(mainLayer_);
    layout->setContentsMargins(0, 0, 0, 0);
    // commands_ does not exist yet at this point. The grid's services reach it through `this` when
    // they are called, so nothing may call the edit or publish service while the split view is
    // being built.
    buildSplitView();

    MainWindowCommandServices services =
        MainWindowCommandServices::forModels(model_->folderManager(), model_->selectionManager());
    // window() is asked at the time of the call, because the view may be placed in its window only
    // after construction.
    services.presentPasteSpecial = [this](const std::vector<std::filesystem::path>& targets) {
        PasteSpecialSheet::present(targets, window());
    };
    services.showXMPData = [this](const std::filesystem::path& image) { showXMPDataWindow(image, window()); };
    services.showPublishedGalleries = [] { PublishedGalleriesWindowController::show(); };
    services.quickWebPublishToggle = [](const std::vector<std::filesystem::path>& targets) {
        QuickWebPublish::shared().quickWebPublishToggle(targets);
    };
    services.openPublishedPage = [](const std::vector<std::filesystem::path>& targets) {
        QuickWebPublish::shared().openPublishedWebPage(targets);
    };
    services.beep = [] { QApplication::beep(); };
    // Runs after the services above are set, so it can build on them or replace them. Afterwards
    // they are moved into commands_, and changes to the local object would have no effect.
    if (factories().commands) factories().commands(services);
    commands_ = std::make_unique<MainWindowCommands>(std::move(services));
    // Paired with uninstall() in the destructor.
    commands_->install(platform::NotificationCenter::defaultCenter());

    shade_ = new EditorShadeView(this);
    shade_->hide();

    subscriptions_.push_back(model_->showCacheLog().subscribe([this](bool) { updateLogPanel(); }));
    subscriptions_.push_back(model_->openEditors().subscribe([this](int) { updateShade(); }));
    subscriptions_.push_back(model_->showFullscreen().subscribe([this](bool) { updateFullscreenLayer(); }));
    // The layer is checked again on a change of selection as well, not only when the full-screen
    // flag changes.
    subscriptions_.push_back(
        model_->selectionManager().selectedImageURL().subscribe([this](const auto&) { updateFullscreenLayer(); }));

    // Comes last, since it is handed the whole view and may use any part of it.
    if (factories().restoration) factories().restoration(*this);
}

NewContentView::~NewContentView() {
    // The subscriptions go first, so no change of the model can call an update while the views are
    // being deleted.
    subscriptions_.clear();
    // The commands stop listening before the views and the model they work on go away.
    commands_->uninstall();
    // The views below reach the model; they go before it does.
    delete mainLayer_;
    mainLayer_ = nullptr;
    // Deleting a null pointer does nothing, so no check is needed when the layer is not showing.
    // The shade is left to QWidget, which deletes its children.
    delete fullscreenLayer_;
    fullscreenLayer_ = nullptr;
}

void NewContentView::buildSplitView() {
    splitter_ = new QSplitter(Qt::Horizontal, mainLayer_);
    // Keeps a pane from being dragged shut; it stops at its minimum width.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    mainLayer_->layout()->addWidget(splitter_);

    QWidget* sidebar = factories().sidebar ? factories().sidebar() : nullptr;
    // Until the folder sidebar is installed, the sidebar pane holds only its lower part.
    if (!sidebar) sidebar = new FilterPanelView(FilterPanelModel::make(model_->folderManager()));
    sidebarPane_ = framedPane(sidebar, kSidebarMinimumWidth, kSidebarIdealWidth, kSidebarMaximumWidth, "SidebarPane");
    splitter_->addWidget(sidebarPane_);

    // A plain pointer is enough for the drop handler below, because the destructor deletes the
    // main layer while model_ still exists.
    NewContentModel* model = model_.get();
    auto gridServices = [this] {
        SkiaGridHostServices services;
        // Copied rather than moved, since this function runs again for each new grid.
        services.windowUndoManager = undoManager_;
        // The targets are worked out at each call, so they follow the selection of that moment.
        services.actionTargetURLs = [model = model_.get()] {
            return actionTargetURLs(currentActionTargetInputs(model->folderManager(), model->selectionManager()));
        };
        // The grid opens editors through the window's own "Edit Image..." receivers.
        services.commands.editImage = [this](const std::filesystem::path& url, bool appleEngine) {
            const MainWindowCommandServices& s = commands_->services();
            // The flag picks one of two receivers, and either may be empty. In that case the user
            // hears a beep, if that service is set, instead of nothing happening.
            const auto& open = appleEngine ? s.openAppleEditWindow : s.openEditWindow;
            if (open) open(url);
            else if (s.beep) s.beep();
        };
        // The grid's publish item opens the same window as the window's publish commands.
        services.commands.showPublish = [this](const std::vector<std::filesystem::path>& urls,
                                               PublishDestination destination) {
            // Read from commands_ at each call, so it finds the receivers as they stand after the
            // extender has run.
            const MainWindowCommandServices& s = commands_->services();
            if (s.showPublishWindow) s.showPublishWindow(urls, destination);
            else if (s.beep) s.beep();
        };
        // The folder tile's share items, and the refusal of edits in read-only shares.
        services.commands.folderShareMenuItems = [](const std::filesystem::path& folder) {
            return gridFolderShareMenuItems(folder);
        };
        services.commands.blockedByReadOnlyShare = [](const std::vector<std::filesystem::path>& urls,
                                                      const std::string& action) {
            return blockedByReadOnlyShare(urls, action);
        };
        // The originals exchange answers the grid's request and send items.
        services.commands.canRequestOriginal = [](const std::filesystem::path& url) {
            return OriginalExchangeService::shared().canRequestOriginal(url);
        };
        services.commands.anyInSharedFolder = [](const std::vector<std::filesystem::path>& urls) {
            return OriginalExchangeService::shared().anyInSharedFolder(urls);
        };
        services.commands.requestOriginals = [](const std::vector<std::filesystem::path>& urls) {
            OriginalExchangeService::shared().requestOriginals(urls);
        };
        services.commands.sendOriginalsToShare = [](const std::vector<std::filesystem::path>& urls) {
            OriginalExchangeService::shared().sendOriginalsToSharedFolder(urls);
        };
        services.commands.openPhotoWebPage = [](const std::filesystem::path& url) {
            QuickWebPublish::shared().openPhotoWebPage(url);
        };
        services.commands.copyPhotoWebLink = [](const std::filesystem::path& url) {
            QuickWebPublish::shared().copyPhotoWebLink(url);
        };
        // The globe marks and the link items follow the gallery list.
        connectWebPublishedPhotos(services, PublishedGalleryStore::shared());
        // The window's commands (Ctrl+R) go to the full-screen view while it covers the grid:
        // both taking them turned a photo twice.
        services.isKeyWindow = [this, model = model_.get()] {
            return window()->isActiveWindow() && !model->showFullscreen().get();
        };
        return services;
    };
    auto* gridArea = new QWidget;
    gridArea->setObjectName(QStringLiteral("GridArea"));
    auto* gridLayout = new QHBoxLayout(gridArea);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridPane_ = new GridPaneView(*model_, gridServices, gridArea);
    gridLayout->addWidget(gridPane_);
    // The feedback chat button over the grid's bottom-right corner, movable within it.
    new ZUVEFeedbackChatButton(true, gridArea);

    QWidget* toolbar = factories().toolbar ? factories().toolbar(*model_) : nullptr;
    DropTargetModifier dropTarget([model](const std::filesystem::path& url) { model->handleDroppedURL(url); }, false);
    centre_ = new CentreColumnView(toolbar, gridArea, std::move(dropTarget));
    splitter_->addWidget(centre_);
    // Surplus width goes to the centre column alone; the sidebar keeps its width when the window
    // grows.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The model may already ask for the log panel, and the subscription that would report it is
    // made only after this function returns.
    updateLogPanel();
}

// The pane exists only while the log is wanted. The comparison lets the function be called at any
// time without building a second one.
void NewContentView::updateLogPanel() {
    const bool shown = model_->showCacheLog().get();
    if (shown == (logPane_ != nullptr)) return;
    if (!shown) {
        // The panel is the pane's child and is deleted with it, so both pointers have to be
        // cleared.
        delete logPane_;
        logPane_ = nullptr;
        logPanel_ = nullptr;
        return;
    }
    logPanel_ = new CacheLogView();
    logPane_ = framedPane(logPanel_, CacheLogView::kMinimumWidth, CacheLogView::kIdealWidth,
                          CacheLogView::kMaximumWidth, "LogPane");
    splitter_->addWidget(logPane_);
    splitter_->setStretchFactor(2, 0);
    // Before the first layout the splitter can be narrower than the two side panes together. The
    // lower bound keeps the centre's share at 1 or more. With ideal widths of 220 and 300, a
    // splitter 100 wide counts as 521 and leaves 1, while one 1400 wide leaves 880.
    const int total = std::max(splitter_->width(), kSidebarIdealWidth + CacheLogView::kIdealWidth + 1);
    // This asks for the sidebar's ideal width too, so opening the log undoes a width the user has
    // dragged.
    splitter_->setSizes({kSidebarIdealWidth, total - kSidebarIdealWidth - CacheLogView::kIdealWidth,
                         CacheLogView::kIdealWidth});
    fitLogPanel();
}

// In a narrow window the pane is hidden, not deleted, and the model's flag stays set, so it comes
// back once there is room. With minimum widths of 200, 400 and 250 it shows from 850 on.
void NewContentView::fitLogPanel() {
    if (!logPane_) return;
    logPane_->setVisible(width() >= kSidebarMinimumWidth + kGridMinimumWidth + CacheLogView::kMinimumWidth);
}

// Leaves the log pane out, because fitLogPanel() hides it before the window gets this narrow.
QSize NewContentView::minimumSizeHint() const { return {kSidebarMinimumWidth + kGridMinimumWidth, kMinimumHeight}; }

void NewContentView::updateShade() {
    shade_->setVisible(model_->showsEditorShade());
    // Raised at each update, since a full-screen layer made in the meantime may lie above it.
    if (shade_->isVisible()) shade_->raise();
}

void NewContentView::updateFullscreenLayer() {
    // Without an installed factory the layer counts as not wanted, whatever the model says.
    const bool shown = model_->showsFullscreenLayer() && factories().fullscreen;
    if (shown == (fullscreenLayer_ != nullptr)) return;
    if (!shown) {
        fullscreenLayer_->hide();
        // The request to close may come from the layer's own event handling, so it is deleted only
        // once control is back in the event loop. The pointer is cleared now, which lets a new
        // layer be made before the old one is gone.
        fullscreenLayer_->deleteLater();
        fullscreenLayer_ = nullptr;
        return;
    }
    fullscreenLayer_ = factories().fullscreen(*model_, this);
    // The factory may decline by returning null. The pointer then stays null, and the next change
    // of the model asks again.
    if (!fullscreenLayer_) return;
    // A new layer gets the present size by hand, because resizeEvent() runs only at the next
    // change of size.
    fullscreenLayer_->setGeometry(rect());
    fullscreenLayer_->show();
    fullscreenLayer_->raise();
    // The new layer was just raised above everything, so a visible shade has to be put back on
    // top.
    if (shade_->isVisible()) shade_->raise();
}

void NewContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layers lie over each other and are in no layout of this widget, so each has to be given
    // the full area here.
    mainLayer_->setGeometry(rect());
    shade_->setGeometry(rect());
    if (fullscreenLayer_) fullscreenLayer_->setGeometry(rect());
    fitLogPanel();
}

void NewContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the view is shown again, but onAppear is meant for the first
    // one.
    if (appeared_) return;
    // Set before the call, so a show event caused by onAppear itself does not run it twice.
    appeared_ = true;
    // Read at the first show, so a handler set later is not called.
    if (onAppear) onAppear();
}

}  // namespace vt
