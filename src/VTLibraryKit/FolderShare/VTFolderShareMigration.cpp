// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/FolderShare/VTFolderShareAsync.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <unordered_set>

namespace vt::VTFolderShareCore {

using namespace cloud;
namespace fs = std::filesystem;

namespace {

void emit(const LogSink& log, const std::string& line) {
    if (log) log(line);
}

// A missing zone counts like a missing record, so requestFailure does not take a source whose zone
// does not exist for a failed request.
bool isAbsentRecord(const CloudError& error) {
    return error.is(ErrorCode::zoneNotFound) || error.is(ErrorCode::unknownItem);
}

// A private folder of this migration: mkdtemp makes it 0700 under a unique name, so two
// migrations never share it and nobody else can plant files in it.
Result<fs::path> makeTemporaryFolder(const std::string& zoneName) {
    // A slash in the zone name would split the folder name into several path components, so "a/b"
    // becomes "a_b".
    std::string safe = zoneName;
    for (char& c : safe)
        if (c == '/') c = '_';
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return Error{ec.value(), "no temporary directory: " + ec.message()};
    // mkdtemp replaces the six X characters in the string's own buffer, so pattern must be
    // writable and end with them, and it holds the real folder name afterwards.
    std::string pattern = (base / ("VTShareMigration-" + safe + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return Error::fromErrno(errno, "cannot create " + pattern);
    return fs::path(pattern);
}

void removeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The request as a whole failed when every item of it failed with one error that is not a
// missing record or zone.
std::optional<CloudError> requestFailure(const Database::RecordResults& results) {
    if (results.empty()) return std::nullopt;
    for (const auto& r : results) {
        if (r.result || isAbsentRecord(r.result.error())) return std::nullopt;
        // Codes A, A, B are not one failure of the request: the third item differs from the first,
        // so nothing is returned and migrateBlocking goes on with the single results.
        if (r.result.error().code != results.front().result.error().code) return std::nullopt;
    }
    return results.front().result.error();
}

// Starts from an empty record in the target's zone and lets the value write itself onto it, so
// only what the value type writes moves over. Only the zone of target is used; the name is passed
// in separately.
template <class Value>
std::optional<Record> rewrite(const Value& value, const std::string& type, const std::string& name,
                              const RecordID& target) {
    Record record(type, RecordID(name, target.zoneID));
    value.apply(record);
    return record;
}

std::vector<std::vector<std::pair<RecordID, RecordID>>> batches(const std::vector<std::pair<RecordID, RecordID>>& plan) {
    std::vector<std::vector<std::pair<RecordID, RecordID>>> result;
    // Consecutive slices keep the plan's order, and the last one is cut at the end of the plan: 5
    // pairs with a batch size of 2 would give slices of 2, 2 and 1. The step has to be positive or
    // the loop would not advance.
    for (std::size_t i = 0; i < plan.size(); i += copyBatchSize)
        result.emplace_back(plan.begin() + static_cast<std::ptrdiff_t>(i),
                            plan.begin() + static_cast<std::ptrdiff_t>(std::min(plan.size(), i + copyBatchSize)));
    return result;
}

}  // namespace

// Each pair is a source and a target ID with the same name in two zones. Three assets give 10
// pairs with proxies (1 + 3 + 3 + 3) and 7 without. migrateBlocking calls this once for the total
// and again for the work, so both calls need the same arguments for the progress to add up.
std::vector<std::pair<RecordID, RecordID>> migrationPlan(const UUID& folderID, const std::vector<UUID>& assetIDs,
                                                         const ZoneID& source, const ZoneID& target, bool withProxies) {
    std::vector<std::pair<RecordID, RecordID>> plan;
    auto add = [&](const std::string& name, const ZoneID& from, const ZoneID& to) {
        plan.emplace_back(RecordID(name, from), RecordID(name, to));
    };
    add(VTAssetID::folderRecordName(folderID), source, target);
    for (const auto& id : assetIDs) add(VTAssetID::assetRecordName(id), source, target);
    if (withProxies) {
        ZoneID sourceProxies = proxyZoneID(source), targetProxies = proxyZoneID(target);
        for (const auto& id : assetIDs) add(VTAssetID::proxyRecordName(id), sourceProxies, targetProxies);
    }
    for (const auto& id : assetIDs) add(VTAssetID::historyRecordName(id), source, target);
    return plan;
}

// Null comes back for an asset that is absent or names no local file, and also when the copy
// fails. A failed copy is only logged, so an unreadable file costs the attachment and not the
// record.
VTFileAsset copyAssetForMigration(const VTFileAsset& asset, const fs::path& temporaryFolder,
                                  const std::string& fileName, const LogSink& log) {
    if (!asset || asset->fileURL().empty()) return nullptr;
    fs::path destination = temporaryFolder / fileName;
    std::error_code ec;
    // copy_file without options reports an error when the destination exists, so a leftover of the
    // same name goes first. Removing a file that is not there is no error.
    fs::remove(destination, ec);
    ec.clear();
    fs::copy_file(asset->fileURL(), destination, ec);
    if (ec) {
        emit(log, "⚠️ SHARE: attachment " + fileName + " not copied — " + ec.message() + "; " +
                      "the record moves without it, it is made again later");
        return nullptr;
    }
    return makeFileAsset(destination);
}

// Decodes the fetched record into its value type, points the attachments at copies in
// temporaryFolder and encodes the value again under a name rebuilt from the decoded identity. The
// copies have to last until the record is saved, so migrateBlocking removes the folder only when
// it is about to return.
std::optional<Record> migratedRecord(const Record& fetched, const RecordID& target, const fs::path& temporaryFolder,
                                     const LogSink& log) {
    const std::string& type = fetched.recordType();
    if (type == VTSchema::RecordType::folder) {
        auto value = VTFolderRecord::initFromRecord(fetched);
        if (!value) return std::nullopt;
        // The identity plus a suffix for the attachment keeps the file names apart, as all units
        // and batches of a run share one folder.
        const std::string uuid = value->id.string();
        value->thumbnail = copyAssetForMigration(value->thumbnail, temporaryFolder, uuid + "-mosaic", log);
        return rewrite(*value, type, VTAssetID::folderRecordName(value->id), target);
    }
    if (type == VTSchema::RecordType::asset) {
        auto value = VTAssetRecord::initFromRecord(fetched);
        if (!value) return std::nullopt;
        const std::string uuid = value->id.string();
        // Every thumbnail is copied: the fetched files are downloads that may vanish.
        value->thumb = copyAssetForMigration(value->thumb, temporaryFolder, uuid + "-thumb", log);
        value->thumb256 = copyAssetForMigration(value->thumb256, temporaryFolder, uuid + "-thumb256", log);
        value->thumb1024 = copyAssetForMigration(value->thumb1024, temporaryFolder, uuid + "-thumb1024", log);
        value->thumb2048 = copyAssetForMigration(value->thumb2048, temporaryFolder, uuid + "-thumb2048", log);
        value->xmpAsset = copyAssetForMigration(value->xmpAsset, temporaryFolder, uuid + "-xmp", log);
        return rewrite(*value, type, VTAssetID::assetRecordName(value->id), target);
    }
    if (type == VTSchema::RecordType::assetProxy) {
        auto value = VTAssetProxyRecord::initFromRecord(fetched);
        if (!value) return std::nullopt;
        value->proxy = copyAssetForMigration(value->proxy, temporaryFolder, value->assetID.string() + "-proxy", log);
        return rewrite(*value, type, VTAssetID::proxyRecordName(value->assetID), target);
    }
    if (type == VTSchema::RecordType::assetHistory) {
        auto value = VTAssetHistoryRecord::initFromRecord(fetched);
        if (!value) return std::nullopt;
        return rewrite(*value, type, VTAssetID::historyRecordName(value->assetID), target);
    }
    return std::nullopt;
}

// Saves in up to two rounds and returns the IDs that were confirmed. Single failures are logged
// and left out of the set, so the caller can keep their sources; a failure result means that a
// request broke down as a whole.
VTFolderShareResult<std::set<RecordID>> saveMigratedRecords(const std::vector<Record>& records,
                                                            const Database& database, const LogSink& log) {
    std::set<RecordID> saved;
    if (records.empty()) return saved;
    std::map<RecordID, const Record*> sent;
    for (const auto& r : records) sent[r.recordID()] = &r;

    ModifyRequest request;
    request.recordsToSave = records;
    request.savePolicy = SavePolicy::allKeys;
    // Without atomicity one refused record does not undo the others of the batch. partialFailure
    // then only says that some items failed, and the loop below sorts them out by their own
    // results.
    request.atomically = false;
    ModifyResult first = database.modifyRecordsBlocking(request);
    if (first.error && !first.error->is(ErrorCode::partialFailure)) return VTFolderShareFailure(*first.error);

    std::vector<Record> retry;
    for (const auto& item : first.saveResults) {
        if (item.result) {
            saved.insert(item.key);
            continue;
        }
        const CloudError& error = item.result.error();
        auto original = sent.find(item.key);
        if (error.is(ErrorCode::serverRecordChanged) && error.serverRecord && original != sent.end()) {
            // The retry builds on the server's record and lays the source's fields over it. With
            // server fields a and b and source fields b and c, the result holds the server's a and
            // the source's b and c.
            Record repaired = *error.serverRecord;
            for (const auto& [key, value] : original->second->fields()) {
                if (const auto* asset = std::get_if<Asset>(&value))
                    repaired.set(key, Asset(asset->fileURL()));
                else
                    repaired.set(key, value);
            }
            retry.push_back(std::move(repaired));
            continue;
        }
        emit(log, "⚠️ SHARE: " + item.key.recordName + " not copied — " + error.description);
    }
    if (retry.empty()) return saved;

    // The request is reused with its policy and non-atomic mode, and only the conflicting records
    // are sent again. A second conflict is logged and not tried further.
    request.recordsToSave = std::move(retry);
    ModifyResult second = database.modifyRecordsBlocking(request);
    if (second.error && !second.error->is(ErrorCode::partialFailure)) return VTFolderShareFailure(*second.error);
    for (const auto& item : second.saveResults) {
        if (item.result)
            saved.insert(item.key);
        else
            emit(log, "⚠️ SHARE: " + item.key.recordName + " not copied at the second attempt — " +
                          item.result.error().description);
    }
    return saved;
}

// Works through the units one after another: copies all batches to the target, then deletes the
// sources whose copies were confirmed. No source is deleted before its copy is saved, so a run
// broken off in between leaves sources that a later run can take up. A failure does not undo units
// already finished.
VTFolderShareResult<VTFolderShareMigrationReport> migrateBlocking(const std::vector<VTFolderShareUnit>& units,
                                                                  const ZoneID& source, const ZoneID& target,
                                                                  const Database& database, bool withProxies,
                                                                  const LogSink& log, const ProgressCallback& progress,
                                                                  const UnitCallback& unitDone) {
    VTFolderShareMigrationReport report;
    for (const auto& unit : units)
        report.total += static_cast<std::int64_t>(
            migrationPlan(unit.folderID, unit.assetIDs, source, target, withProxies).size());

    auto folder = makeTemporaryFolder(target.zoneName);
    if (!folder) return VTFolderShareFailure(folder.error());
    const fs::path temporaryFolder = *folder;
    // Failures after this point have to return through here so that the temporary folder is
    // removed; the normal end removes it itself.
    auto fail = [&](VTFolderShareFailure failure) -> VTFolderShareResult<VTFolderShareMigrationReport> {
        removeFolder(temporaryFolder);
        return failure;
    };

    std::int64_t done = 0;
    for (const auto& unit : units) {
        auto plan = migrationPlan(unit.folderID, unit.assetIDs, source, target, withProxies);
        std::vector<RecordID> toDelete;
        // A folder counts as moved only when nothing of it is left behind for a later run.
        bool leftSomething = false;
        for (const auto& batch : batches(plan)) {
            std::vector<RecordID> ids;
            for (const auto& pair : batch) ids.push_back(pair.first);
            auto fetched = database.fetchRecordsBlocking(ids, std::nullopt);
            // Stops before anything of this batch is counted as missing, since a failed request
            // would otherwise look like a folder without records.
            if (auto failure = requestFailure(fetched)) return fail(*failure);
            std::map<RecordID, const Record*> byID;
            for (const auto& item : fetched) {
                // unknownItem is taken to mean that there is nothing to move. Another error leaves
                // the record's state open, so the folder must not be reported through unitDone.
                if (item.result) byID[item.key] = &item.result.value();
                else if (!item.result.error().is(ErrorCode::unknownItem)) leftSomething = true;
            }

            std::vector<Record> toSave;
            std::vector<RecordID> sources;
            for (const auto& [from, to] : batch) {
                auto it = byID.find(from);
                std::optional<Record> copy;
                if (it != byID.end()) copy = migratedRecord(*it->second, to, temporaryFolder, log);
                if (!copy) {
                    // Counts a record that was not fetched as well as one that migratedRecord
                    // could not convert. Neither enters sources, so no deletion follows for it.
                    ++report.missing;
                    ++done;
                    continue;
                }
                toSave.push_back(std::move(*copy));
                // Stays in step with toSave: index i names the copy in one list and its origin in
                // the other, which is how the right source is picked for deletion below.
                sources.push_back(from);
            }
            if (!toSave.empty()) {
                auto saved = saveMigratedRecords(toSave, database, log);
                if (!saved) return fail(saved.error());
                for (std::size_t i = 0; i < toSave.size(); ++i) {
                    if (saved->count(toSave[i].recordID())) toDelete.push_back(sources[i]);
                    else leftSomething = true;
                }
                // Counts attempts, saved or not, so that progress can reach the total: a batch of
                // 10 with 2 missing adds 2 above and 8 here.
                done += static_cast<std::int64_t>(toSave.size());
            }
            if (progress) progress(done, report.total);
        }

        // A source counts as migrated only once its deletion is confirmed (or it is already
        // gone); anything else stays for the next run, which copies and deletes it again.
        for (std::size_t i = 0; i < toDelete.size(); i += deleteBatchSize) {
            ModifyRequest request;
            request.recordIDsToDelete.assign(
                toDelete.begin() + static_cast<std::ptrdiff_t>(i),
                toDelete.begin() + static_cast<std::ptrdiff_t>(std::min(toDelete.size(), i + deleteBatchSize)));
            request.savePolicy = SavePolicy::ifServerRecordUnchanged;
            request.atomically = false;
            ModifyResult result = database.modifyRecordsBlocking(request);
            if (result.error && !result.error->is(ErrorCode::partialFailure)) return fail(*result.error);
            for (const auto& item : result.deleteResults) {
                if (item.result || item.result.error().is(ErrorCode::unknownItem)) {
                    ++report.migrated;
                    continue;
                }
                emit(log, "⚠️ SHARE: " + item.key.recordName + " not deleted — " + item.result.error().description);
                // The record is now in both zones, so unitDone is withheld for this folder.
                leftSomething = true;
            }
        }
        if (leftSomething)
            emit(log, "⚠️ SHARE: folder " + unit.folderID.string() + " not wholly moved yet — the next migration takes it up");
        else if (unitDone)
            unitDone(unit);
    }

    emit(log, "🤝 SHARE: migrated " + std::to_string(report.migrated) + " records of " + std::to_string(report.total) +
                  " (" + std::to_string(units.size()) + " folders) from " + source.zoneName + " to " + target.zoneName);
    removeFolder(temporaryFolder);
    return report;
}

// Moves a single folder together with its proxies. No unitDone is passed, so the caller has to
// judge by the report and the log whether the folder moved wholly.
VTFolderShareResult<VTFolderShareMigrationReport> migrateFolderBlocking(const UUID& folderID,
                                                                        const std::vector<UUID>& assetIDs,
                                                                        const ZoneID& source, const ZoneID& target,
                                                                        const Database& database, const LogSink& log,
                                                                        const ProgressCallback& progress) {
    return migrateBlocking({VTFolderShareUnit{folderID, assetIDs}}, source, target, database, true, log, progress, {});
}

// The lambda captures by value so that the work does not depend on this call's parameters, which
// are gone once it returns. log, progress and unitDone are called from within migrateBlocking, so
// they run wherever the worker runs it.
void migrate(std::vector<VTFolderShareUnit> units, ZoneID source, ZoneID target, DatabasePtr database,
             bool withProxies, LogSink log, ProgressCallback progress, UnitCallback unitDone,
             Completion<VTFolderShareMigrationReport> done, platform::QueuePtr queue) {
    runOnWorker<VTFolderShareMigrationReport>(
        database,
        [=] { return migrateBlocking(units, source, target, *database, withProxies, log, progress, unitDone); },
        std::move(done), std::move(queue));
}

}  // namespace vt::VTFolderShareCore
