// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/SyncEngineEvent.h"

namespace vt::cloud {

// Turns sync events and the enums they carry into short one-line texts. The public describe() for
// an event visits the variant, picks a branch by the event's type at compile time and adds item
// counts, a zone name or the kind of account change through the small helpers above it. Record
// contents and errors are left out of the text. Nothing here keeps state.
const char* describe(ZoneDeletionReason reason) {
    switch (reason) {
    case ZoneDeletionReason::deleted: return "deleted";
    case ZoneDeletionReason::purged: return "purged";
    case ZoneDeletionReason::encryptedDataReset: return "encryptedDataReset";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks switches can point out a newly added one.
    return "deleted";
}

namespace {

// count("saved", 3) gives "saved: 3".
std::string count(const char* what, std::size_t n) { return std::string(what) + ": " + std::to_string(n); }

const char* describe(sync_event::AccountChange::ChangeType type) {
    switch (type) {
    case sync_event::AccountChange::ChangeType::signIn: return "signIn";
    case sync_event::AccountChange::ChangeType::signOut: return "signOut";
    case sync_event::AccountChange::ChangeType::switchAccounts: return "switchAccounts";
    }
    return "signIn";
}

}  // namespace

// Two saved records and one failed save read "sentRecordZoneChanges(saved: 2, failed saves: 1,
// deleted: 0, failed deletes: 0)".
std::string describe(const SyncEngineEvent& event) {
    using namespace sync_event;
    // The visitor names its return type because std::visit needs the same one for every
    // alternative, while some branches return a literal and others a std::string.
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // The final else takes whatever type was not tested before it, so a new event type
            // needs its own branch above it or it will read "didSendChanges".
            if constexpr (std::is_same_v<E, StateUpdate>) return "stateUpdate";
            else if constexpr (std::is_same_v<E, AccountChange>) return std::string("accountChange(") + describe(e.changeType) + ")";
            else if constexpr (std::is_same_v<E, FetchedDatabaseChanges>)
                return "fetchedDatabaseChanges(" + count("modifications", e.modifications.size()) + ", " +
                       count("deletions", e.deletions.size()) + ")";
            else if constexpr (std::is_same_v<E, FetchedRecordZoneChanges>)
                return "fetchedRecordZoneChanges(" + count("modifications", e.modifications.size()) + ", " +
                       count("deletions", e.deletions.size()) + ")";
            else if constexpr (std::is_same_v<E, SentDatabaseChanges>)
                return "sentDatabaseChanges(" + count("saved", e.savedZones.size()) + ", " + count("failed saves", e.failedZoneSaves.size()) +
                       ", " + count("deleted", e.deletedZoneIDs.size()) + ", " + count("failed deletes", e.failedZoneDeletes.size()) + ")";
            else if constexpr (std::is_same_v<E, SentRecordZoneChanges>)
                return "sentRecordZoneChanges(" + count("saved", e.savedRecords.size()) + ", " +
                       count("failed saves", e.failedRecordSaves.size()) + ", " + count("deleted", e.deletedRecordIDs.size()) + ", " +
                       count("failed deletes", e.failedRecordDeletes.size()) + ")";
            else if constexpr (std::is_same_v<E, WillFetchChanges>) return "willFetchChanges";
            else if constexpr (std::is_same_v<E, WillFetchRecordZoneChanges>) return "willFetchRecordZoneChanges(" + e.zoneID.zoneName + ")";
            else if constexpr (std::is_same_v<E, DidFetchRecordZoneChanges>) return "didFetchRecordZoneChanges(" + e.zoneID.zoneName + ")";
            else if constexpr (std::is_same_v<E, DidFetchChanges>) return "didFetchChanges";
            else if constexpr (std::is_same_v<E, WillSendChanges>) return "willSendChanges";
            else return "didSendChanges";
        },
        event);
}

}  // namespace vt::cloud
