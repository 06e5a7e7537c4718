// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Owner/FolderShareService.h"

#include "Cloud/Client/Database.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace Core = VTFolderShareCore;

// Shares a synced folder by moving its records and those of its subfolders into a cloud zone of
// its own. The callback methods hand their blocking counterparts to runThenAnswer, which works on
// a utility queue and answers on the main queue. shareBlocking makes the first checks and takes
// the zone's lock; shareLocked then checks again, announces the migration, prepares zone and
// share, and calls moveFolders. Progress lives in the store's zone names: subfolders change theirs
// as their records move, the folder itself last, so a stopped share can be taken up by calling it
// again.
std::string folderDisplayName(const std::filesystem::path& path) { return platform::lastPathComponent(path); }

FolderShareService& FolderShareService::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<FolderShareService>> instance(
        make(FolderShareContext::standard()));
    return **instance;
}

// Use this rather than the constructor: runThenAnswer calls shared_from_this, which throws
// std::bad_weak_ptr on an object no shared_ptr owns.
std::shared_ptr<FolderShareService> FolderShareService::make(FolderShareContext context) {
    return std::make_shared<FolderShareService>(std::move(context));
}

FolderShareService::FolderShareService(FolderShareContext context) : context_(std::move(context)) {}

std::shared_ptr<cloud::Database> FolderShareService::database() const {
    return context_.database ? context_.database() : nullptr;
}

void FolderShareService::log(const std::string& line) const {
    if (context_.log)
        context_.log(line);
    else
        VT_BLOG(line);
}

platform::QueuePtr FolderShareService::mainQueue() const {
    return context_.main ? context_.main : platform::DispatchQueue::main();
}

void FolderShareService::onMainAndWait(const std::function<void()>& work) const {
    if (work) mainQueue()->sync(work);
}

void FolderShareService::onMainLater(std::function<void()> work) const {
    if (work) mainQueue()->async(std::move(work));
}

// Waits, so library sync has been told before the caller touches a zone. The lambda borrows
// `zones` by reference, which holds only because of that wait.
void FolderShareService::announceMigration(const std::set<cloud::ZoneID>& zones) const {
    if (context_.beginZoneMigration) onMainAndWait([&] { context_.beginZoneMigration(zones); });
}

// Closes what announceMigration opened. In shareLocked both the success path and `fail` come
// through here; a new return after the announcement that skips it would leave the bracket open.
void FolderShareService::endMigrationLater() const {
    // Never waited for: the outcome is known, and the engines restart on their own time.
    if (context_.endZoneMigration) onMainLater(context_.endZoneMigration);
}

std::string FolderShareService::linkText(const cloud::Share& share) {
    if (share.url.empty()) return "no URL";
    return CloudKitEnvironment::decorateShareURL(share.url);
}

// Empty also when the context has no store. A row in hand therefore proves that `context_.store`
// is set, and the code that works on rows uses the store without checking it again.
std::optional<FolderShareService::FolderRow> FolderShareService::folderRow(const URL& folder) {
    if (!context_.store) return std::nullopt;
    auto row = context_.store->folderWithMacPath(platform::standardizedPath(folder).string());
    if (!row) return std::nullopt;
    return *row;
}

FolderShareResult<void> FolderShareService::checkNoNestedShare(const FolderRow& row,
                                                               const std::vector<FolderRow>& subfolders,
                                                               const cloud::ZoneID& zone) {
    if (auto ancestor = context_.store->enclosingSharedFolder(row); ancestor && *ancestor)
        return FolderShareFailure(FolderShareError::insideExistingShare(folderDisplayName((*ancestor)->macPath)));
    // A subfolder already in this folder's own target zone is no obstacle, as an interrupted move
    // leaves such rows. While sharing A, a subfolder in A's zone passes, but one in B's zone is
    // refused with that subfolder's name.
    for (const auto& sub : subfolders)
        if (VTSchema::isSharedFolderZone(sub.zoneName) && sub.zoneName != zone.zoneName)
            return FolderShareFailure(FolderShareError::containsExistingShare(folderDisplayName(sub.macPath)));
    return {};
}

VTFolderShareResult<bool> FolderShareService::zoneIsThere(const cloud::ZoneID& zone, const cloud::Database& database) {
    auto results = database.fetchZonesBlocking({zone});
    // One zone was asked for, so the first result is its answer; this check keeps front() from
    // being called on an empty list.
    if (results.empty()) return VTFolderShareFailure(cloud::CloudError(cloud::ErrorCode::internalError, "no answer"));
    const auto& result = results.front().result;
    if (result) return true;
    // Only a zone the server says is gone counts as gone; a network or account error must
    // not make the caller forget a share whose records still live in the zone.
    if (result.error().is(cloud::ErrorCode::zoneNotFound)) return false;
    return VTFolderShareFailure(result.error());
}

VTFolderShareResult<bool> FolderShareService::zoneHoldsRecords(const cloud::ZoneID& zone,
                                                               const cloud::Database& database) {
    auto changes = database.fetchZoneChangesBlocking(zone, std::nullopt, std::vector<std::string>{});
    if (!changes) {
        // A zone that vanished since the caller looked counts as holding nothing. Other errors are
        // passed up, because the caller deletes a zone on the answer false and must not do so when
        // its content is unknown.
        if (changes.error().is(cloud::ErrorCode::zoneNotFound)) return false;
        return VTFolderShareFailure(changes.error());
    }
    return !changes->changed.empty();
}

// `self` keeps the service alive while the work runs, which the operations' lambdas rely on, as
// they capture a plain `this`. With an empty `done` the work still runs and its result is dropped.
// The result sits behind a shared_ptr so that the answering lambda can be copied without copying
// it, and still move it out.
template <class T>
void FolderShareService::runThenAnswer(std::function<FolderShareResult<T>()> work, Completion<T> done) {
    const platform::QueuePtr main = mainQueue();
    platform::DispatchQueue::global(platform::QoS::utility)
        ->async([self = shared_from_this(), work = std::move(work), done = std::move(done), main] {
            auto result = std::make_shared<FolderShareResult<T>>(work());
            if (done) main->async([done, result] { done(std::move(*result)); });
        });
}

void FolderShareService::share(URL folder, Progress progress, Completion<cloud::Share> done) {
    runThenAnswer<cloud::Share>([this, folder, progress] { return shareBlocking(folder, progress); }, std::move(done));
}

void FolderShareService::unshare(URL folder, Progress progress, Completion<void> done) {
    runThenAnswer<void>([this, folder, progress] { return unshareBlocking(folder, progress); }, std::move(done));
}

void FolderShareService::shareState(URL folder, Completion<VTFolderShareState> done) {
    runThenAnswer<VTFolderShareState>([this, folder] { return shareStateBlocking(folder); }, std::move(done));
}

void FolderShareService::existingShare(URL folder, Completion<cloud::Share> done) {
    runThenAnswer<cloud::Share>([this, folder] { return existingShareBlocking(folder); }, std::move(done));
}

void FolderShareService::setPermission(std::int64_t permission, std::string participantID, URL folder,
                                       Completion<void> done) {
    runThenAnswer<void>([this, permission, participantID, folder] {
        return setPermissionBlocking(permission, participantID, folder);
    }, std::move(done));
}

void FolderShareService::removeParticipant(std::string participantID, URL folder, Completion<void> done) {
    runThenAnswer<void>([this, participantID, folder] { return removeParticipantBlocking(participantID, folder); },
                        std::move(done));
}

void FolderShareService::addParticipant(std::string address, std::int64_t permission, URL folder,
                                        Completion<cloud::Share> done) {
    runThenAnswer<cloud::Share>([this, address, permission, folder] {
        return addParticipantBlocking(address, permission, folder);
    }, std::move(done));
}

// ---- Sharing

FolderShareResult<cloud::Share> FolderShareService::shareBlocking(const URL& folder, const Progress& progress) {
    auto db = database();
    if (!db) return FolderShareFailure(FolderShareError::syncUnavailable());
    if (context_.isInsideSharedMirror && context_.isInsideSharedMirror(folder)) {
        // Decides which of the two notOurs texts is shown. With no devices root set, the folder
        // counts as shared by someone else.
        const bool fromDevices = !context_.devicesRoot.empty() &&
                                 SharedFolderRoots::fileURLIsWithin(platform::standardizedPath(folder),
                                                                    platform::standardizedPath(context_.devicesRoot));
        return FolderShareFailure(FolderShareError::notOurs(folderDisplayName(folder), fromDevices));
    }
    auto row = folderRow(folder);
    // This row serves to name the lock; shareLocked reads it afresh once the lock is held.
    if (!row) return FolderShareFailure(FolderShareError::notEnrolled(folderDisplayName(folder)));
    // The checks run again under the zone's lock: a move of the same zone that was running
    // may have changed the rows meanwhile.
    auto guard = zoneLocks_.lock(VTSchema::sharedZoneName(row->folderID));
    return shareLocked(folder, *db, progress);
}

// The caller must hold the lock of the folder's zone. The result is the share, whether newly made
// or found from an earlier attempt.
FolderShareResult<cloud::Share> FolderShareService::shareLocked(const URL& folder, const cloud::Database& database,
                                                                const Progress& progress) {
    auto found = folderRow(folder);
    if (!found) return FolderShareFailure(FolderShareError::notEnrolled(folderDisplayName(folder)));
    const FolderRow row = *found;
    // The folder's own row changes zone after those of its subfolders, so a shared zone here means
    // the whole move was finished. After a partial move the row still names the old zone, and the
    // code goes on to move the rest.
    if (VTSchema::isSharedFolderZone(row.zoneName)) return FolderShareFailure(FolderShareError::alreadyShared());

    const std::string name = folderDisplayName(row.macPath);
    // Built from the folder's ID, so a later attempt arrives at the same zone and finds what the
    // earlier one left there.
    const std::string zoneName = VTSchema::sharedZoneName(row.folderID);
    const cloud::ZoneID zone = Core::zoneID(zoneName);

    auto listed = context_.store->subfolders(row, false);
    const std::vector<FolderRow> subfolders = listed ? std::move(*listed) : std::vector<FolderRow>{};
    if (auto nested = checkNoNestedShare(row, subfolders, zone); !nested) return nested.error();

    // Only subfolders not yet in the target zone are moved. With five subfolders of which two are
    // there already, three are pending and the log line reports 5 - 3 = 2.
    std::vector<FolderRow> pending;
    for (const auto& sub : subfolders)
        if (sub.zoneName != zoneName) pending.push_back(sub);
    if (pending.size() < subfolders.size())
        log("🤝 SHARE: taking up an interrupted migration — " + std::to_string(subfolders.size() - pending.size()) +
            " subfolders had already moved");
    log("🤝 SHARE: sharing \u201c" + name + "\u201d and " + std::to_string(subfolders.size()) +
        " subfolders \u2192 zone " + zoneName);

    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);
    announceMigration({library, Core::proxyZoneID(library), zone});

    // The exit for failures after the announcement: it ends the migration bracket and turns the
    // core's error into one with a text for the user.
    auto fail = [&](const VTFolderShareFailure& failure) -> FolderShareResult<cloud::Share> {
        endMigrationLater();
        if (const auto* core = std::get_if<VTFolderShareCoreError>(&failure);
            core && *core == VTFolderShareCoreError::shareWithoutURL)
            return FolderShareFailure(FolderShareError::shareWithoutURL());
        const std::string description = describe(failure);
        log("⚠️ SHARE: \u201c" + name + "\u201d not shared \u2014 " + description);
        // Subfolders that moved, in this attempt or an earlier one, are recorded in the shared
        // zone already: the message says which, and which are still in the personal library.
        std::vector<std::string> moved, remaining{name};
        for (const FolderRow& sub : subfolders) {
            // Read again from the store, because `subfolders` was listed before the move. A folder
            // that can't be read counts as remaining. If Trips has Rome and Oslo inside and only
            // Rome moved, the lists are Rome, and Trips with Oslo.
            auto now = context_.store->folder(sub.folderID);
            const bool inZone = now && *now && (*now)->zoneName == zoneName;
            (inZone ? moved : remaining).push_back(folderDisplayName(sub.macPath));
        }
        if (moved.empty()) return FolderShareFailure(FolderShareError::migrationFailed(description));
        return FolderShareFailure(FolderShareError::partlyMoved(description, std::move(moved), std::move(remaining)));
    };

    // True when no subfolder has moved yet, which includes a folder without subfolders. Once one
    // has moved, the zone holds records the store already points to and must not be considered for
    // deletion.
    if (pending.size() == subfolders.size()) {
        // A leftover zone goes only when it is empty: a unit that failed after its copies
        // were saved left records there whose sources are already gone.
        auto present = zoneIsThere(zone, database);
        if (!present) return fail(present.error());
        if (*present) {
            auto holds = zoneHoldsRecords(zone, database);
            if (!holds) return fail(holds.error());
            if (*holds) {
                log("🤝 SHARE: zone " + zoneName + " left from an earlier attempt still holds records \u2014 kept");
            } else {
                if (auto deleted = Core::deleteZoneBlocking(zone, database); !deleted) return fail(deleted.error());
                log("🤝 SHARE: zone " + zoneName + " left from an earlier attempt \u2014 thrown away");
            }
        }
    }
    if (auto saved = Core::createZoneBlocking(zone, database); !saved) return fail(saved.error());

    // Looked up before one is made, so that a repeated attempt goes on with the share, and thus
    // the link, of the earlier one.
    auto existing = Core::fetchZoneShareBlocking(zone, database);
    if (!existing) return fail(existing.error());
    cloud::Share share;
    if (*existing) {
        log("🤝 SHARE: using again the share already made for " + zoneName);
        share = std::move(**existing);
    } else {
        auto created = Core::createZoneShareBlocking(zone, name, database);
        if (!created) return fail(created.error());
        share = std::move(*created);
    }

    // moveFolders treats the last row as the folder that stands for the whole tree, so nothing may
    // be added after it.
    pending.push_back(row);  // the folder itself always last
    // Zone and share exist before the first record moves. If the move fails, both are left in
    // place for the next attempt.
    if (auto moved = moveFolders(pending, library, zone, database, progress); !moved) return fail(moved.error());

    log("🤝 SHARE: \u201c" + name + "\u201d shared \u2014 " + linkText(share) + " [" +
        CloudKitEnvironment::current().rawValue() + ": " + CloudKitEnvironment::reason() + "]");
    endMigrationLater();
    return share;
}

// ---- Moving folders between zones

VTFolderShareResult<void> FolderShareService::moveFolders(const std::vector<FolderRow>& rows,
                                                          const cloud::ZoneID& source,
                                                          const cloud::ZoneID& destination,
                                                          const cloud::Database& database, const Progress& progress) {
    // One unit per row, in the order of the rows; the count of units is later compared with the
    // count of finished ones.
    std::vector<VTFolderShareUnit> units;
    for (const auto& row : rows) {
        VTFolderShareUnit unit{row.folderID, {}};
        if (auto assets = context_.store->assetsInFolder(row.folderID))
            for (const auto& asset : *assets) unit.assetIDs.push_back(asset.assetID);
        units.push_back(std::move(unit));
    }
    // Proxies live beside the library only; a shared zone carries none.
    const bool withProxies = !VTSchema::isSharedFolderZone(destination.zoneName);
    const std::string destinationName = destination.zoneName;
    // Only a folder whose records all moved is recorded in the new zone. One with records
    // left behind keeps its old zone, so its edits keep going where its records still are,
    // and the move as a whole fails: recorded in the new zone, its edits would land there,
    // and the next run's copy of its old records would overwrite them. The named folder
    // comes last and is recorded only when every folder moved: its zone says the tree is
    // done, and the next share or unshare starts from it to move the rest. Edits it gets
    // meanwhile go to the old zone, and the next run carries them over.
    const UUID named = rows.empty() ? UUID() : rows.back().folderID;
    std::vector<UUID> movedAssetIDs;
    std::size_t finished = 0;
    auto unitDone = [&](const VTFolderShareUnit& unit) {
        // Counted before the comparison below, so that the named folder includes itself. Of three
        // units, the last one sees 3 == 3 and is recorded; if an earlier one was left behind it
        // sees 2 and keeps its old zone.
        ++finished;
        movedAssetIDs.insert(movedAssetIDs.end(), unit.assetIDs.begin(), unit.assetIDs.end());
        if (unit.folderID != named || finished == units.size()) recordFolderZone(unit.folderID, destinationName);
    };
    auto sink = [this](const std::string& line) { log(line); };
    auto migrated = Core::migrateBlocking(units, source, destination, database, withProxies, sink, progress, unitDone);
    // This and the engine start come before the error check, because folders finished before an
    // error have changed zone all the same, and both steps are due for them.
    forgetChangeTags(std::move(movedAssetIDs));
    onMainAndWait(context_.startEngine);
    if (!migrated) return migrated.error();
    // The core can return without an error although records stayed behind; the count shows it, for
    // example two finished units out of three.
    if (finished < units.size()) return VTFolderShareFailure(VTFolderShareCoreError::recordsLeftBehind);
    return {};
}

void FolderShareService::recordFolderZone(const UUID& folderID, const std::string& zoneName) const {
    if (auto set = context_.store->setZoneName(zoneName, folderID); !set)
        log("⚠️ 🤝 SHARE: the folder " + folderID.string() + " stays marked outside " + zoneName + " — " +
            set.error().message);
}

// Queued on the store without waiting, so the move does not depend on its outcome; the IDs are
// moved into the closure because the caller's list is gone by then.
void FolderShareService::forgetChangeTags(std::vector<UUID> assetIDs) const {
    if (assetIDs.empty()) return;
    context_.store->performAsync([ids = std::move(assetIDs)](VTSyncStoreLite& lite) -> StoreResult<void> {
        StoreResult<void> first;
        // One failure doesn't stop the loop: the remaining tags are still cleared, and the first
        // error is the one returned.
        for (const UUID& id : ids)
            if (auto cleared = lite.setRecordChangeTag(std::nullopt, id); !cleared && first) first = cleared;
        return first;
    });
}

}  // namespace vt
