// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SyncStatusWiring.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/MainToolbarView.h"
#include "Browser/UI/SharedSections/SharedWithMeSection.h"
#include "Panels/UI/Settings/PreferencesView.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/Sidebar/RevealInFinder.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Status/SyncActivityFeed.h"
#include "Sync/Store/SyncStore.h"
#include "Sync/UI/Settings/SyncEnableConfirmation.h"
#include "Sync/UI/Settings/SyncSettingsPane.h"
#include "Sync/UI/Status/SyncStatusToolbarItem.h"
#include "Sync/UI/Status/SyncStatusPopover.h"
#include "Utils/Launch/LaunchInstalls.h"

#include <memory>

namespace vt {

namespace {

// Connects the sync views to the shared managers through function objects and factories, so that
// those views need no direct tie to the shared-folder log or the folder model. The log is wrapped
// as a SyncActivityFeed, with its kinds mapped one to one, and the Settings pane's questions are
// answered by a set of services. installSyncStatusViews() puts all of this in place; the toolbar
// items, panes and confirmation sheets themselves are built later, when a factory or the turn-on
// function is called.
SyncActivityFeed::Kind feedKind(SharedFolderActivity::Kind kind) {
    switch (kind) {
    case SharedFolderActivity::Kind::applied: return SyncActivityFeed::Kind::applied;
    case SharedFolderActivity::Kind::setAside: return SyncActivityFeed::Kind::setAside;
    case SharedFolderActivity::Kind::superseded: return SyncActivityFeed::Kind::superseded;
    case SharedFolderActivity::Kind::refused: return SyncActivityFeed::Kind::refused;
    }
    // Reached only by a value outside the kinds listed above, which then reads as applied. The
    // switch has no default, so that compilers can warn when a new kind lacks its case.
    return SyncActivityFeed::Kind::applied;
}

}  // namespace

SyncActivityFeed sharedFolderActivityFeed() {
    SyncActivityFeed feed;
    feed.events = [] {
        std::vector<SyncActivityFeed::Event> out;
        for (const auto& event : SharedFolderActivity::shared().events.get())
            out.push_back({event.id.string(), event.date, feedKind(event.kind), event.title(), event.detail(),
                           event.revealURL});
        return out;
    };
    feed.unseen = [] { return SharedFolderActivity::shared().unseen.get(); };
    feed.markSeen = [] { SharedFolderActivity::shared().unseen.setIfChanged(0); };
    feed.observe = [](std::function<void()> changed) {
        auto& log = SharedFolderActivity::shared();
        // The log has two published values but the caller gets one Subscription: the lambda below
        // holds both inner ones, which keeps them alive and resets them together. A change to
        // either value calls `changed`, so markSeen() can reach observers as well.
        auto events = std::make_shared<platform::Subscription>(log.events.subscribe([changed](const auto&) { changed(); }));
        auto unseen = std::make_shared<platform::Subscription>(log.unseen.subscribe([changed](const auto&) { changed(); }));
        return platform::Subscription([events, unseen] {
            events->reset();
            unseen->reset();
        });
    };
    return feed;
}

namespace {

// Each service asks the shared managers when it is called, so a pane that stays open gets the
// folder and images of that moment, not those of its construction.
SyncSettingsPaneModel::Services settingsPaneServices() {
    SyncSettingsPaneModel::Services s;
    s.currentDirectory = [] { return FolderManager::shared().currentDirectory().get(); };
    s.currentImages = [] {
        std::vector<std::filesystem::path> urls;
        for (const ImageFile& image : FolderManager::shared().allImages().get()) urls.push_back(image.url());
        return urls;
    };
    s.currentImagesWithSidecar = [] {
        std::int64_t count = 0;
        for (const ImageFile& image : FolderManager::shared().allImages().get()) count += image.hasXMPSidecar ? 1 : 0;
        return count;
    };
    s.libraryDatabaseExists = [] {
        std::error_code error;
        // The error_code overload does not throw; a lookup that fails answers false, just like a
        // missing database.
        return std::filesystem::exists(SyncStore::syncDirectory() / "library.sqlite", error);
    };
    s.computeStorageEstimate = [](std::function<void(std::optional<StorageEstimate>)> done) {
        LibrarySyncManager::shared().computeStorageEstimate(std::move(done));
    };
    return s;
}

// The Settings switch's way on: its confirmation sheet, then the same turn-on. The model
// lives as long as the sheet that may confirm it.
void askToTurnOnLibrarySync(QWidget* parent) {
    auto model = std::make_shared<SyncSettingsPaneModel>(LibrarySyncManager::shared(), settingsPaneServices());
    auto* sheet = new SyncEnableConfirmation(SyncEnableConfirmation::inputsFor(*model, [model] { model->confirmTurnOn(); }),
                                             parent);
    // Each request builds a new sheet, which frees itself on closing instead of staying with its
    // parent.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns without waiting for the answer, so this function ends while the sheet is
    // still up; the model survives that through the shared_ptr in the confirm callback.
    sheet->open();
}

}  // namespace

void installSyncStatusViews(std::function<void()> showSettings) {
    SyncActivityFeed::install(sharedFolderActivityFeed());
    SyncStatusPopover::setOpenSettings(std::move(showSettings));
    MainToolbarView::setSyncStatusItemFactory([](bool compact) -> QWidget* {
        SyncStatusPopover::Services popover;
        popover.reveal = revealInFinder;
        // The current feed is read when an item is built, not when the factory is set, so the feed
        // has to be installed before a toolbar asks for its item.
        return new SyncStatusToolbarItem(compact, LibrarySyncManager::shared(), SyncActivityFeed::current(), popover);
    });
    PreferencesView::setICloudSectionFactory(
        [] { return new SyncSettingsPane(LibrarySyncManager::shared(), settingsPaneServices()); });
    SharedWithMeSection::installTurnOnSync(askToTurnOnLibrarySync);
    LaunchInstalls::note("shared folders' turn-on for library sync", &SharedWithMeSection::hasTurnOnSync);
    // Four installs share this entry: its check is true only when both factories, the Settings
    // opener and the feed's events function are all present.
    LaunchInstalls::note("sync status item, its popover's Settings, activity feed and Settings pane", [] {
        return MainToolbarView::hasSyncStatusItemFactory() && SyncStatusPopover::hasOpenSettings() &&
               SyncActivityFeed::current().events && PreferencesView::hasICloudSectionFactory();
    });
}

}  // namespace vt
