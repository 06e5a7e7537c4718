// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Values/ZoneID.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"
#include "Sync/Core/StorageEstimate.h"
#include "Sync/Engine/FetchOutcome.h"
#include "Sync/Engine/SyncEngineActivity.h"
#include "Sync/Manager/LibrarySyncSettings.h"
#include "Sync/Manager/LibrarySyncStatus.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}
class AssetRenderPipeline;
class LibraryBootstrap;
class LibraryScanner;
class LibrarySyncCore;
class SyncEngineController;
class SyncStore;

// The face of library sync that the rest of the program sees: it builds and owns the upload
// pipeline (LibrarySyncCore with its engine controller and applier), publishes what the sync
// screens show (status, last error, last sync, account status and the three settings),
// follows the user's settings, and stops the engines while a folder's records move between
// zones. Its state is read and changed on the main thread only; whatever blocks on the cloud
// runs on a worker queue and comes back to the main queue.
class LibrarySyncManager : public std::enable_shared_from_this<LibrarySyncManager> {
public:
    using Status = LibrarySyncStatus;
    using Activity = SyncEngineActivity;
    using URL = std::filesystem::path;

    static constexpr const char* folderPreviewDidPersistNotification = "VTFolderPreviewDidPersist";

    // The services of shared folders, originals exchange and published galleries that sync
    // calls at its steps. Each service fills its own entries at start-up; an empty entry is a
    // service this build does not run.
    struct Hooks {
        // Sync starts at launch: the shared-folder participant service starts.
        std::function<void()> startParticipants;
        // "Check Now": the shared zones are read again. Blocks on the cloud; called on a
        // worker queue.
        std::function<void()> refreshSharedZones;
        // Sync became active: the published-gallery mirror starts.
        std::function<void()> startGallerySync;
        // Sync became active in an entitled build and the store answers (at once, or at a
        // later connect): expired original requests are swept (called on a background queue),
        // and answers to original requests that never reached the store are sent again.
        std::function<void()> sweepExpiredOriginals;
        std::function<void()> resumeOriginalAnswers;
        // The account's local state is forgotten (signed out, or another account in cloud.json).
        std::function<void()> accountForgotten;
        // Local copies of shared folders and of the user's other devices' folders.
        std::function<bool(const URL&)> isInsideSharedMirror;
        std::function<std::optional<UUID>(const URL&)> assetIDForMirroredFile;
        std::function<void(const UUID&)> noteHistoryChanged;
        std::function<void(const URL&)> noteSidecarChanged;
    };
    static void updateHooks(const std::function<void(Hooks&)>& change);
    static Hooks hooks();

    // What the manager runs on; unset members are the process-wide services.
    struct Services {
        std::shared_ptr<SyncStore> store;
        std::shared_ptr<LibraryScanner> scanner;
        std::shared_ptr<AssetRenderPipeline> pipeline;
        // Unset: a controller over the store and a staging table of its own, on the library
        // container when the build is entitled to it.
        std::shared_ptr<SyncEngineController> controller;
        std::shared_ptr<LibraryBootstrap> bootstrap;
        platform::UserDefaults* defaults = nullptr;
        std::function<void(std::string)> log;
        // Recomposes a folder's favourite preview after its enrolment (not forced).
        std::function<void(const URL&)> refreshFavouritePreview;
    };

    // The process-wide manager, created on first use and never torn down.
    static LibrarySyncManager& shared();
    // A manager of its own (tests, tools).
    static std::shared_ptr<LibrarySyncManager> create(Services services);
    ~LibrarySyncManager();
    LibrarySyncManager(const LibrarySyncManager&) = delete;
    LibrarySyncManager& operator=(const LibrarySyncManager&) = delete;

    // Published values; subscribers are called on the main thread.
    platform::Published<Status> status;
    platform::Published<std::optional<std::string>> lastError;
    platform::Published<std::optional<Date>> lastSyncDate;
    // The container's account status as its raw value (1 available), 0 until read.
    platform::Published<int> accountStatus;
    platform::Published<bool> isEnabled;
    platform::Published<bool> isPaused;
    platform::Published<std::vector<std::string>> excludedFolders;

    // Sync is on in the standard defaults. Any thread.
    static bool isSyncEnabled();
    // Sync is on in this manager's defaults. Any thread.
    bool enabled() const { return settings_.isEnabled(); }
    // An image's sidecar changed outside the sidecar notifications (offline edits written
    // back): a shared folder's copy tells its owner, any other photo syncs while sync is on.
    // Main queue.
    void noteSidecarChanged(const URL& image);
    // The library's storage estimate from the core, on the main queue; nothing without a core.
    void computeStorageEstimate(std::function<void(std::optional<StorageEstimate>)> completion) const;
    const LibrarySyncSettings& settings() const { return settings_; }
    const std::shared_ptr<LibrarySyncCore>& core() const { return core_; }
    SyncEngineController& controller() const;
    LibraryBootstrap& bootstrap() const;
    std::int64_t maintenanceDepth() const { return maintenanceDepth_; }

    // Once, at launch. While another process holds the store it tries again every
    // storeRetryDelay seconds, and starts once the store opens.
    void start();
    static constexpr double storeRetryDelay = 2.0;
    bool started() const { return started_; }
    // A folder the browser listed, with its images.
    void enrollBrowsedFolder(const URL& folder, const std::vector<URL>& images);
    void pauseUploads();
    void resumeUploads();
    // Asks both databases for what changed; `done`, when given, runs on the main queue once
    // their fetches have ended, with what the fetch came to (failed while sync is off).
    void checkNow(std::function<void(FetchOutcome)> done = {});
    // Lists the zones shared with the user again (their owners and permissions); `done`
    // runs on the main queue once the listing was read and handed to the participant queue.
    void refreshSharedFolders(std::function<void()> done = {});
    // Starts the engines when sync is on and publishes the account status; `done` receives
    // the activity of the start (stopped when sync is off) on the main queue.
    void startEngines(std::function<void(Activity)> done = {});
    // Hands the store's folder-to-zone map to the engine controller (on a utility queue).
    void startEngine();
    // Brackets a move of folders' records between zones: the engines stay stopped and the
    // pump stages nothing until the last end. `done` runs on the main queue.
    void beginZoneMigration(const std::set<cloud::ZoneID>& zones, std::function<void()> done = {});
    void endZoneMigration(std::function<void()> done = {});

    void setExcludedFolderPaths(const std::vector<std::string>& paths) { settings_.setExcludedFolderPaths(paths); }
    void removeExcludedFolder(const std::string& path) { settings_.removeExcludedFolder(path); }
    bool isExcluded(const URL& folder) const;

    // Reactions, public for the tests (main thread).
    void applyEnabledState();
    void applyActivity(const Activity& activity);
    void applyQueueChange(std::int64_t count, const std::optional<std::string>& message);
    void handleDefaultsChange();
    void handleAccountChange();
    void handleSidecarNotification(const platform::Notification& notification);
    // The account signed out or another store or user took its place: its last sync date
    // goes, and no report of a sync made before takes it back.
    void forgetAccount();

private:
    explicit LibrarySyncManager(Services services);
    void init();
    void log(std::string line) const;
    // The steps that make sync active, shared by launch and turning it on in the settings.
    void bringUp();
    // What sync reads of the cloud store when it becomes active (the published galleries, the
    // first-sync hold's and the one-time replay's folder passes), ahead of the engines' start.
    // Read once the store is reachable: while it is not, they wait for the account change
    // that tells it is.
    void readFromCloud();
    void setStatus(Status next) { status.setIfChanged(std::move(next)); }
    Status resting() const;
    void publishSettings();
    // The account status and the cloud settings that name the account, read off the main
    // thread; `done` runs on the main queue.
    void readAccount(std::function<void(int status, const cloud::CloudSettings& settings)> done);
    // Remembers the settings' account; true when they name another than those seen before.
    bool noteAccount(const cloud::CloudSettings& settings);

    Services services_;
    LibrarySyncSettings settings_;
    std::shared_ptr<LibrarySyncCore> core_;
    std::int64_t maintenanceDepth_ = 0;
    bool started_ = false;
    bool waitingForStore_ = false;
    bool stagingResetAtStart_ = false;
    std::optional<cloud::CloudSettings> account_;
    // Idle reports of an older epoch belong to an account that is gone.
    std::uint64_t accountEpoch_ = 0;
    // The store could not be reached when these were first to be read (main thread).
    bool cloudReadsOwed_ = false;
    bool zoneListingOwed_ = false;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
