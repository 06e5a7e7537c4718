// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Manager/LibrarySyncManager.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cloud/Client/Container.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vt {

namespace {

// Turns settings, account changes and engine reports into the published sync status, and starts or
// stops the engines to match. Engine, store and account calls that may take long go to a utility
// queue, and their results come back through the main queue, where the status is set. A launch
// resets staging, reads the account and then brings sync up; cloud reads that an unreachable
// account prevents are noted in flags and made up for when an account change reports it available.
// Other parts of the program plug in through a table of hooks, which this mutex guards.
std::mutex hooksMutex;

// NoDestructor keeps the table usable by work that still runs while the process ends. Hold
// hooksMutex for as long as the returned reference is used.
LibrarySyncManager::Hooks& hookTable() {
    static platform::detail::NoDestructor<LibrarySyncManager::Hooks> table;
    return *table;
}

const platform::QueuePtr& worker() {
    static const platform::QueuePtr queue = platform::DispatchQueue::global(platform::QoS::utility);
    return queue;
}

}  // namespace

// The change runs with hooksMutex held, so it must not call hooks() or updateHooks(): the mutex is
// not recursive.
void LibrarySyncManager::updateHooks(const std::function<void(Hooks&)>& change) {
    std::lock_guard guard(hooksMutex);
    change(hookTable());
}

// Returns a copy, so hooks are called after the mutex is released and may use the table
// themselves. A hook replaced meanwhile can still run from an older copy.
LibrarySyncManager::Hooks LibrarySyncManager::hooks() {
    std::lock_guard guard(hooksMutex);
    return hookTable();
}

LibrarySyncManager& LibrarySyncManager::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<LibrarySyncManager>> instance(create(Services{}));
    return **instance;
}

// Creation takes two steps because init() needs weak_from_this(), which yields nothing until a
// shared_ptr owns the object, and so not inside the constructor.
std::shared_ptr<LibrarySyncManager> LibrarySyncManager::create(Services services) {
    std::shared_ptr<LibrarySyncManager> manager(new LibrarySyncManager(std::move(services)));
    manager->init();
    return manager;
}

// Services left unset fall back to the shared instances, except the controller, which is built
// anew around the chosen store with a staging table of its own; the store must therefore be
// settled first. The settings_ initialiser reads services_, so services_ has to be declared before
// settings_ in the class.
LibrarySyncManager::LibrarySyncManager(Services services)
    : status(Status::disabled()),
      accountStatus(0),
      services_(std::move(services)),
      settings_(services_.defaults ? *services_.defaults : platform::UserDefaults::standard()) {
    if (!services_.store) services_.store = SyncStore::shared().shared_from_this();
    if (!services_.scanner) services_.scanner = LibraryScanner::shared();
    if (!services_.pipeline) services_.pipeline = AssetRenderPipeline::shared();
    if (!services_.bootstrap) services_.bootstrap = LibraryBootstrap::shared();
    if (!services_.controller)
        services_.controller =
            std::make_shared<SyncEngineController>(services_.store, std::make_shared<SyncStagingTable>());
    if (!services_.refreshFavouritePreview)
        services_.refreshFavouritePreview = [](const URL& folder) {
            FavoriteThumbnailStore::shared().refresh(folder, false);
        };
}

LibrarySyncManager::~LibrarySyncManager() = default;

bool LibrarySyncManager::isSyncEnabled() { return LibrarySyncSettings::standard().isEnabled(); }

SyncEngineController& LibrarySyncManager::controller() const { return *services_.controller; }

LibraryBootstrap& LibrarySyncManager::bootstrap() const { return *services_.bootstrap; }

void LibrarySyncManager::log(std::string line) const {
    if (services_.log) services_.log(std::move(line));
    else VT_BLOG(std::move(line));
}

void LibrarySyncManager::init() {
    LibrarySyncContext context;
    context.store = services_.store;
    context.scanner = services_.scanner;
    context.pipeline = services_.pipeline;
    context.controller = services_.controller;
    context.bootstrap = services_.bootstrap;
    // The closures hold a copy of the settings instead of the manager, so the core can ask them
    // without a reference back to its owner.
    const LibrarySyncSettings settings = settings_;
    context.isSyncEnabled = [settings] { return settings.isEnabled(); };
    context.isPaused = [settings] { return settings.isPaused(); };
    context.log = services_.log;
    context.versionsForSync = [](const UUID& id) { return RawEditHistory::versionsForSync(id); };
    // This and the other hook closures fetch the table on each call, so a hook installed after
    // init() still takes effect. An unset hook means "not inside", no action or no asset ID.
    context.isInsideSharedMirror = [](const URL& url) {
        const Hooks h = hooks();
        return h.isInsideSharedMirror && h.isInsideSharedMirror(url);
    };
    context.noteSidecarChanged = [](const URL& url) {
        const Hooks h = hooks();
        if (h.noteSidecarChanged) h.noteSidecarChanged(url);
    };
    context.assetIDForMirroredFile = [](const URL& url) -> std::optional<UUID> {
        const Hooks h = hooks();
        return h.assetIDForMirroredFile ? h.assetIDForMirroredFile(url) : std::nullopt;
    };
    context.noteSharedHistoryChanged = [](const UUID& id) {
        if (const Hooks h = hooks(); h.noteHistoryChanged) h.noteHistoryChanged(id);
    };
    core_ = LibrarySyncCore::build(std::move(context));

    // The manager holds the core and the core holds these callbacks, so a strong capture would
    // form a cycle and neither would be freed. The weak pointer is locked only on the main queue,
    // and a report that arrives after the manager has gone is dropped.
    const std::weak_ptr<LibrarySyncManager> weak = weak_from_this();
    core_->onActivity = [weak](const Activity& activity) {
        platform::onMain([weak, activity] {
            if (auto self = weak.lock()) self->applyActivity(activity);
        });
    };
    core_->onQueueChanged = [weak](std::int64_t count, const std::optional<std::string>& message) {
        platform::onMain([weak, count, message] {
            if (auto self = weak.lock()) self->applyQueueChange(count, message);
        });
    };
    core_->onAccountReset = [weak] {
        platform::onMain([weak] {
            if (auto self = weak.lock()) self->forgetAccount();
        });
    };

    auto& center = platform::NotificationCenter::defaultCenter();
    const auto main = platform::DispatchQueue::main();
    observations_.emplace_back(center, center.addObserver(
                                           platform::userDefaultsDidChangeNotification, main,
                                           [weak](const platform::Notification&) {
                                               if (auto self = weak.lock()) self->handleDefaultsChange();
                                           },
                                           &settings_.defaults()));
    // This observer needs only the core and captures it directly. A notification without a text
    // value under "path" is ignored.
    observations_.emplace_back(center, center.addObserver(folderPreviewDidPersistNotification, nullptr,
                                                          [core = core_](const platform::Notification& n) {
                                                              const auto path = n.userInfo.find("path");
                                                              if (path == n.userInfo.end()) return;
                                                              if (const std::string* text = path->second.asString())
                                                                  core->scheduleFolderMosaic(*text);
                                                          }));
    for (const char* name : {"XMPOrientationChanged", "XMPMetadataReset"})
        observations_.emplace_back(center, center.addObserver(name, main, [weak](const platform::Notification& n) {
                                       if (auto self = weak.lock()) self->handleSidecarNotification(n);
                                   }));

    publishSettings();
    setStatus(resting());
}

// Sync being off takes precedence over the pause, so a paused library with sync off shows as
// disabled.
LibrarySyncManager::Status LibrarySyncManager::resting() const {
    if (!enabled()) return Status::disabled();
    return settings_.isPaused() ? Status::paused() : Status::idle();
}

// The defaults notification is not inspected for what changed, so all three values are read again
// each time.
void LibrarySyncManager::publishSettings() {
    isEnabled.setIfChanged(enabled());
    isPaused.setIfChanged(settings_.isPaused());
    excludedFolders.setIfChanged(settings_.excludedFolderPaths());
}

// Status and settings are read in the same job, then handed over together on the main queue. The
// manager is not retained here: a callback that needs it must capture it, strongly as in start()
// or weakly as in handleAccountChange().
void LibrarySyncManager::readAccount(std::function<void(int, const cloud::CloudSettings&)> done) {
    worker()->async([controller = services_.controller, done = std::move(done)] {
        const int value = controller->accountStatus();
        cloud::CloudSettings settings = cloud::CloudSettings::load();
        platform::onMain([done, value, settings = std::move(settings)] { done(value, settings); });
    });
}

// The first call has nothing to compare with and returns false, so the read at launch does not
// count as a change of account. The new settings are remembered either way.
bool LibrarySyncManager::noteAccount(const cloud::CloudSettings& settings) {
    const bool another = account_ && !account_->sameAccount(settings);
    account_ = settings;
    return another;
}

// The epoch returned by the controller marks where the next account begins. If it is 3, an idle
// report stamped 2 that is still waiting in the main queue can no longer bring back the date
// cleared here.
void LibrarySyncManager::forgetAccount() {
    lastSyncDate.set(std::nullopt);
    // Counted, not timed: a clock set back since must not hide the next account's syncs.
    accountEpoch_ = services_.controller->forgetAccount();
    if (const Hooks h = hooks(); h.accountForgotten) h.accountForgotten();
}

// ---- Start-up and the enabled state

void LibrarySyncManager::start() {
    // started_ is set only after the store check below, so a retry gets past this line, while a
    // call after a completed start does nothing.
    if (started_) return;
    // The sync tool holds the store: sync comes up once it has ended, not at the next launch.
    if (enabled()) {
        // Only a store held by another process delays the start; any other error lets it go on.
        // With sync off the store is not tried at all.
        if (auto opened = services_.store->allFolders(); !opened && SyncStore::isHeldElsewhere(opened.error())) {
            // The flag stays set across retries, so the wait is logged once and not at every
            // attempt.
            if (!std::exchange(waitingForStore_, true))
                log("☁️ Sync: the store is in use by another process — starting once it is free");
            platform::onMainAfter(platform::Duration(storeRetryDelay), [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->start();
            });
            return;
        }
    }
    waitingForStore_ = false;
    started_ = true;
    if (const Hooks h = hooks(); h.startParticipants) h.startParticipants();
    // Last run's staging goes before anything can stage: a folder enrolled while the account
    // is being read would otherwise lose its files to the reset that follows.
    if (enabled()) {
        services_.pipeline->resetStaging();
        stagingResetAtStart_ = true;
    }
    // The strong reference keeps the manager alive until the account has been read; the observer
    // registered below holds only a weak one.
    std::shared_ptr<LibrarySyncManager> self = shared_from_this();
    readAccount([self](int value, const cloud::CloudSettings& settings) {
        self->noteAccount(settings);
        self->accountStatus.set(value);
        const bool reachable = value == static_cast<int>(cloud::AccountStatus::available);
        // The participants' start-up listed the shared zones in vain.
        if (!reachable) self->zoneListingOwed_ = true;
        self->applyEnabledState();
        // A store that became reachable while this status was read told so before anyone
        // owed it a read: ask once more.
        if (!reachable) self->handleAccountChange();
    });
    const std::weak_ptr<LibrarySyncManager> weak = self;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Registered after the started_ check and the store wait, so neither retries nor repeated
    // calls add a second observer.
    observations_.emplace_back(center, center.addObserver(cloud::Container::accountChangedNotification,
                                                          platform::DispatchQueue::main(),
                                                          [weak](const platform::Notification&) {
                                                              if (auto manager = weak.lock()) manager->handleAccountChange();
                                                          }));
}

void LibrarySyncManager::applyEnabledState() {
    if (!enabled()) {
        log("☁️ Sync: off (" + settings_.disabledReason() + ")");
        setStatus(Status::disabled());
        return;
    }
    log("☁️ Sync: on — starting the engine");
    bringUp();
}

// Serves both a launch with sync on and a later switch-on in Settings. Staging is cleared before
// the engines are started, and cloud reads either happen now or are left as owed for
// handleAccountChange().
void LibrarySyncManager::bringUp() {
    // start() has already cleared staging for the first bring-up, and clearing again would lose
    // what was staged during the account read. The exchange uses the flag up: after a launch with
    // sync on this is skipped once, and turning sync off and on again does clear staging.
    if (!std::exchange(stagingResetAtStart_, false)) services_.pipeline->resetStaging();
    startEngine();
    const Hooks h = hooks();
    if (accountStatus.get() == static_cast<int>(cloud::AccountStatus::available)) readFromCloud();
    else cloudReadsOwed_ = true;
    startEngines();
    core_->scheduleRecovery();
}

// The debt is cleared first, so a later account change does not repeat these reads. Gallery sync
// does not depend on the library container entitlement, while the two hooks for originals do.
void LibrarySyncManager::readFromCloud() {
    cloudReadsOwed_ = false;
    const Hooks h = hooks();
    if (h.startGallerySync) h.startGallerySync();
    if (libraryContainerEntitled()) {
        if (h.sweepExpiredOriginals) platform::DispatchQueue::global(platform::QoS::background)->async(h.sweepExpiredOriginals);
        if (h.resumeOriginalAnswers) h.resumeOriginalAnswers();
    }
    services_.bootstrap->arm();
    services_.bootstrap->replayFoldersOnce();
}

void LibrarySyncManager::startEngine() {
    worker()->async([store = services_.store, controller = services_.controller] {
        auto map = store->folderZoneMap();
        // If the store cannot give the map, the controller is still called, with an empty one.
        controller->setFolderZoneNames(map ? std::move(*map) : std::map<UUID, std::string>{});
    });
}

// The callback comes through the main queue in both cases, with a stopped activity when sync is
// off, so callers need no separate path. It also runs if the manager has gone by then; only the
// account status update is skipped.
void LibrarySyncManager::startEngines(std::function<void(Activity)> done) {
    if (!enabled()) {
        if (done) platform::onMain([done] { done(Activity::stopped()); });
        return;
    }
    std::weak_ptr<LibrarySyncManager> weak = weak_from_this();
    worker()->async([weak, controller = services_.controller, done = std::move(done)] {
        const Activity activity = controller->start();
        // Read again after the start, so the published status is the one that holds once the
        // engines have tried the account.
        const int account = controller->accountStatus();
        platform::onMain([weak, activity, account, done] {
            if (auto self = weak.lock()) self->accountStatus.set(account);
            if (done) done(activity);
        });
    });
}

// ---- Reports from the engines and the core

void LibrarySyncManager::applyActivity(const Activity& activity) {
    // A report already queued when sync was turned off would otherwise replace the disabled
    // status.
    if (!enabled()) {
        setStatus(Status::disabled());
        return;
    }
    using Kind = Activity::Kind;
    switch (activity.kind) {
    case Kind::sending:
        // A sending report with 3 pending changes shows as uploading 3; one with 0 shows as idle.
        setStatus(activity.pendingChanges >= 1 ? Status::uploading(activity.pendingChanges) : Status::idle());
        break;
    case Kind::idle: {
        // Reports come from several threads, each through the main queue, so an idle report
        // made before a sync completed can arrive after it: the date only moves forward. One
        // made before the account was forgotten is that account's.
        if (activity.lastSyncDate && activity.account >= accountEpoch_ &&
            (!lastSyncDate.get() || *lastSyncDate.get() < *activity.lastSyncDate))
            lastSyncDate.set(activity.lastSyncDate);
        // An idle report ends an earlier failure, so its message must not linger.
        lastError.set(std::nullopt);
        // The same change can be counted on both sides, so the larger number is used and not the
        // sum. With 2 staged assets, 3 changes pending in the controller and 7 in the durable
        // count, the sides are 5 and 7, and the status shows 7.
        const auto engineSide = static_cast<std::int64_t>(core_->staging().assetCount()) +
                                services_.controller->pendingChangeCount();
        const std::int64_t pending = std::max(engineSide, core_->durablePending());
        if (settings_.isPaused()) setStatus(Status::paused());
        else setStatus(pending >= 1 ? Status::uploading(pending) : Status::idle());
        break;
    }
    case Kind::failed:
        lastError.set(activity.message);
        setStatus(Status::error(activity.message));
        break;
    case Kind::stopped:
        // Engines stopped for a zone migration stay shown as paused until it ends.
        setStatus(maintenanceDepth_ > 0 ? Status::paused() : Status::idle());
        break;
    case Kind::waitingForAccount:
        lastError.set(std::string("No cloud account"));
        setStatus(Status::error("Sign in to the cloud store to sync"));
        break;
    // A fetch leaves both the status and the last error as they are.
    case Kind::fetching: break;
    }
}

void LibrarySyncManager::applyQueueChange(std::int64_t count, const std::optional<std::string>& message) {
    // The message is checked before the enabled state, so an error shows even with sync off.
    // Without one, off comes before paused, and paused before the count.
    if (message) {
        lastError.set(*message);
        setStatus(Status::error(*message));
        return;
    }
    if (!enabled()) {
        setStatus(Status::disabled());
        return;
    }
    if (settings_.isPaused()) setStatus(Status::paused());
    else setStatus(count >= 1 ? Status::uploading(count) : Status::idle());
}

// ---- Settings, account and sidecar notifications

void LibrarySyncManager::handleDefaultsChange() {
    publishSettings();
    const bool paused = settings_.isPaused();
    // The status shown stands in for the previous setting. Disabled while the setting is on means
    // sync was just turned on; another kind while it is off means it was just turned off.
    const Status::Kind current = status->kind;
    using Kind = Status::Kind;
    if (enabled()) {
        if (current == Kind::disabled) {
            log("☁️ Sync: turned on in Settings");
            core_->resetDisabledNotice();
            setStatus(paused ? Status::paused() : Status::idle());
            // Whoever turns sync on gets what a launch with sync on does.
            bringUp();
            return;
        }
        // Uploading and scanning are not overwritten by a new pause; the next idle report shows
        // it. Lifting the pause changes nothing during a zone migration, which shows as paused for
        // its own reason.
        if (paused && (current == Kind::error || current == Kind::idle || current == Kind::paused))
            setStatus(Status::paused());
        else if (!paused && current == Kind::paused && maintenanceDepth_ == 0)
            setStatus(Status::idle());
        return;
    }
    // Already off: unrelated changes to the defaults must not log and disable the core again.
    if (current == Kind::disabled) return;
    log("☁️ Sync: turned off in Settings — engine stopped, no traffic");
    core_->disable();
    setStatus(Status::disabled());
}

void LibrarySyncManager::handleAccountChange() {
    // Only the user's own choice turns sync on or off: an account change only shows. The
    // engines start only on a usable account, so one that becomes usable later (a server
    // that answered after the start) starts them now.
    std::weak_ptr<LibrarySyncManager> weak = weak_from_this();
    readAccount([weak](int value, const cloud::CloudSettings& settings) {
        auto self = weak.lock();
        if (!self) return;
        // The change signal also tells of a server that went away or came back: only another
        // store or user takes the last sync date with it.
        if (self->noteAccount(settings)) self->forgetAccount();
        self->accountStatus.set(value);
        // Returning here leaves the owed flags set for the next change signal. Suppose a launch
        // with sync on found no account: once it is available, the shared zones are listed, the
        // cloud reads run and the engines start if they are not running. A later signal finds the
        // flags cleared and repeats none of those reads.
        if (value != static_cast<int>(cloud::AccountStatus::available)) return;
        // What the launch could not read, read now that the store answers.
        if (std::exchange(self->zoneListingOwed_, false)) self->refreshSharedFolders();
        // The shared folders above are refreshed even with sync off; the library's own reads and
        // engines are not touched then.
        if (!self->enabled()) return;
        if (self->cloudReadsOwed_) self->readFromCloud();
        if (!self->services_.controller->isRunning()) self->startEngines();
    });
}

void LibrarySyncManager::handleSidecarNotification(const platform::Notification& notification) {
    const auto found = notification.userInfo.find("imageURL");
    if (found == notification.userInfo.end()) return;
    const std::string* text = found->second.asString();
    // A payload that is missing, not text or empty carries no usable image, so it is dropped
    // before it is turned into a URL.
    if (!text || text->empty()) return;
    noteSidecarChanged(*text);
}

void LibrarySyncManager::computeStorageEstimate(
    std::function<void(std::optional<StorageEstimate>)> completion) const {
    // Without a core the completion runs at once on the caller's thread, with no estimate. It is
    // called unchecked, so it must be set.
    if (!core_) return completion(std::nullopt);
    core_->computeStorageEstimate([completion](const StorageEstimate& estimate) { completion(estimate); });
}

void LibrarySyncManager::noteSidecarChanged(const URL& image) {
    // The same routing as a change seen on disk.
    core_->handleMonitoredFile(image);
}

bool LibrarySyncManager::isExcluded(const URL& folder) const {
    return settings_.isExcluded(folder, hooks().isInsideSharedMirror);
}

// ---- Enrolment, pause, resume, check now

void LibrarySyncManager::enrollBrowsedFolder(const URL& folder, const std::vector<URL>& images) {
    // The core may keep these closures while it works through the folder, so they do not extend
    // the manager's life. Once it has gone, isExcluded answers no and the others do nothing.
    std::weak_ptr<LibrarySyncManager> weak = weak_from_this();
    LibrarySyncCore::Enrolment enrolment;
    enrolment.isExcluded = [weak](const URL& url) {
        auto self = weak.lock();
        return self && self->isExcluded(url);
    };
    enrolment.showScanning = [weak](const std::string& name) {
        auto self = weak.lock();
        if (!self) return;
        const auto kind = self->status->kind;
        // A scan does not hide an upload count, nor the folder name of a scan already shown.
        if (kind != Status::Kind::scanning && kind != Status::Kind::uploading) self->setStatus(Status::scanning(name));
    };
    enrolment.refreshEngineAndAccount = [weak] {
        if (auto self = weak.lock()) self->startEngines();
    };
    enrolment.refreshFavouritePreview = services_.refreshFavouritePreview;
    core_->enrollBrowsedFolder(folder, images, enrolment);
}

// The engines are not stopped here. The core sees the pause through the isPaused closure set up in
// init().
void LibrarySyncManager::pauseUploads() {
    settings_.setPaused(true);
    setStatus(Status::paused());
    log("☁️ Sync: sending suspended");
}

void LibrarySyncManager::resumeUploads() {
    settings_.setPaused(false);
    setStatus(Status::idle());
    log("☁️ Sync: sending resumed");
    core_->scheduleRecovery();
    // Sending hangs on the callback so that it follows the engine start. That callback arrives on
    // the main queue, hence the second hop to the worker, which keeps the send off the main
    // thread.
    startEngines([controller = services_.controller](Activity) {
        worker()->async([controller] { controller->sendNow(); });
    });
}

// There is no enabled check, so shared folders refresh with sync off too. The callback comes even
// when no hook is installed.
void LibrarySyncManager::refreshSharedFolders(std::function<void()> done) {
    const Hooks h = hooks();
    worker()->async([refresh = h.refreshSharedZones, done = std::move(done)] {
        if (refresh) refresh();
        if (done) platform::onMain(done);
    });
}

void LibrarySyncManager::checkNow(std::function<void(FetchOutcome)> done) {
    // Runs as a job of its own: the callback below reports only the library fetch and does not
    // wait for this refresh. With sync off the refresh still happens, but the outcome is failed.
    refreshSharedFolders();
    if (!enabled()) {
        if (done) platform::onMain([done] { done(FetchOutcome::failed); });
        return;
    }
    worker()->async([controller = services_.controller, done = std::move(done)] {
        const auto outcome = controller->fetchNow();
        if (done) platform::onMain([done, outcome] { done(outcome); });
    });
}

// ---- Zone migrations

void LibrarySyncManager::beginZoneMigration(const std::set<cloud::ZoneID>& zones, std::function<void()> done) {
    // Migrations may overlap, and only the outermost one touches the engines. Two begins take the
    // depth from 0 to 1, which stops them, and then to 2, which only answers; the ends go to 1,
    // still stopped, and to 0, which starts them again.
    if (maintenanceDepth_++ > 0) {
        if (done) platform::onMain(done);
        return;
    }
    // The core is suspended before the pending changes are dropped; in the other order it could
    // queue new ones for a zone just emptied.
    core_->setMaintenanceSuspended(true);
    for (const cloud::ZoneID& zone : zones) services_.controller->dropPendingChanges(zone);
    services_.controller->stop();
    setStatus(Status::paused());
    log("☁️ Sync: engine stopped for a zone migration");
    if (done) platform::onMain(done);
}

void LibrarySyncManager::endZoneMigration(std::function<void()> done) {
    // An end without a begin must not leave a negative depth: from -1 the next begin would only
    // reach 0, and the checks for a depth above 0 would miss that migration.
    maintenanceDepth_ = std::max<std::int64_t>(0, maintenanceDepth_ - 1);
    if (maintenanceDepth_ > 0) {
        if (done) platform::onMain(done);
        return;
    }
    // Lifted before the enabled check, so sync turned on later does not find the core still
    // suspended.
    core_->setMaintenanceSuspended(false);
    log("☁️ Sync: migration over — starting the engine again");
    if (!enabled()) {
        setStatus(Status::disabled());
        if (done) platform::onMain(done);
        return;
    }
    core_->scheduleRecovery();
    // The caller hears back only after the engines have been started and sendNow() has returned:
    // start on the worker, callback on the main queue, send on the worker, then done on the main
    // queue.
    startEngines([controller = services_.controller, done](Activity) {
        worker()->async([controller, done] {
            controller->sendNow();
            if (done) platform::onMain(done);
        });
    });
}

}  // namespace vt
