// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Sync/StateSerialization.h"
#include "Cloud/Sync/SyncScope.h"
#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Record.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt::cloud {

struct SendChangesOptions {
    SyncScope scope;
};

struct FetchChangesOptions {
    SyncScope scope;
};

// Why the engine sends or fetches: on its own schedule, or because the app asked.
enum class SyncReason { scheduled, explicitly };

struct SendChangesContext {
    SyncReason reason = SyncReason::explicitly;
    SendChangesOptions options;
};

struct FetchChangesContext {
    SyncReason reason = SyncReason::explicitly;
    FetchChangesOptions options;
};

enum class ZoneDeletionReason { deleted, purged, encryptedDataReset };
// "deleted", "purged" or "encryptedDataReset".
const char* describe(ZoneDeletionReason reason);

// Everything a sync engine tells its delegate. Each event is handled before the next one
// of the same engine is delivered. A send or fetch opens with its will… event; its did…
// event comes only when it completed, not when a failure of the whole operation ended it.
namespace sync_event {

// The state changed; the app keeps the serialization for the next start.
struct StateUpdate {
    StateSerialization stateSerialization;
};

struct AccountChange {
    enum class ChangeType { signIn, signOut, switchAccounts };
    ChangeType changeType = ChangeType::signIn;
    std::optional<RecordID> previousUser;
    std::optional<RecordID> currentUser;
};

struct FetchedDatabaseChanges {
    struct Deletion {
        ZoneID zoneID;
        ZoneDeletionReason reason = ZoneDeletionReason::deleted;
    };
    std::vector<ZoneID> modifications;
    std::vector<Deletion> deletions;
};

struct FetchedRecordZoneChanges {
    struct Deletion {
        RecordID recordID;
        std::string recordType;
    };
    // Assets of these records are readable local files while the records are kept.
    std::vector<Record> modifications;
    std::vector<Deletion> deletions;
};

struct SentDatabaseChanges {
    std::vector<RecordZone> savedZones;
    std::vector<std::pair<RecordZone, CloudError>> failedZoneSaves;
    std::vector<ZoneID> deletedZoneIDs;
    std::vector<std::pair<ZoneID, CloudError>> failedZoneDeletes;
};

// Done changes have left the pending list; failed ones stay there until the delegate
// removes them (or the engine retries a passing failure by itself).
struct SentRecordZoneChanges {
    std::vector<Record> savedRecords;  // as the server holds them, with their new change tags
    std::vector<std::pair<Record, CloudError>> failedRecordSaves;  // the record as sent
    std::vector<RecordID> deletedRecordIDs;
    std::vector<std::pair<RecordID, CloudError>> failedRecordDeletes;
};

struct WillFetchChanges {
    FetchChangesContext context;
};
struct WillFetchRecordZoneChanges {
    ZoneID zoneID;
};
struct DidFetchRecordZoneChanges {
    ZoneID zoneID;
    std::optional<CloudError> error;
};
struct DidFetchChanges {
    FetchChangesContext context;
};
struct WillSendChanges {
    SendChangesContext context;
};
struct DidSendChanges {
    SendChangesContext context;
};

}  // namespace sync_event

using SyncEngineEvent =
    std::variant<sync_event::StateUpdate, sync_event::AccountChange, sync_event::FetchedDatabaseChanges,
                 sync_event::FetchedRecordZoneChanges, sync_event::SentDatabaseChanges, sync_event::SentRecordZoneChanges,
                 sync_event::WillFetchChanges, sync_event::WillFetchRecordZoneChanges, sync_event::DidFetchRecordZoneChanges,
                 sync_event::DidFetchChanges, sync_event::WillSendChanges, sync_event::DidSendChanges>;

// A one-line description for logs, e.g. "sentRecordZoneChanges(saved: 3, failed saves: 1, ...)".
std::string describe(const SyncEngineEvent& event);

}  // namespace vt::cloud
