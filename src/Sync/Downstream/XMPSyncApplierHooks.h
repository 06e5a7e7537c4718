// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Record.h"
#include "Cloud/Values/RecordID.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// The services of shared folders, originals exchange and published galleries that the sync
// applier hands records to. Each of those services fills its own entries once at start-up
// (XMPSyncApplier::updateHooks); an entry still empty is a service this build does not run
// yet: the records meant for it are logged and dropped, and a question to it gets the answer
// that changes nothing (no foreign folders, no person).
struct XMPSyncApplierHooks {
    using Records = std::vector<cloud::Record>;
    using RecordIDs = std::vector<cloud::RecordID>;

    // One line of the shared-folder activity list, made when a document from another person
    // replaced the local one or was set aside against it.
    struct ActivityReport {
        enum class Kind { applied, setAside };
        UUID id;
        Date date{};
        Kind kind = Kind::applied;
        std::string fileName;
        std::optional<std::string> person;
        std::string folderName;
        std::optional<std::filesystem::path> revealURL;
        bool inHistory = false;  // the losing develop settings were saved as a history version
    };

    // --- Shared folders and the folders of the user's other devices ---

    // Of these private-database records, the IDs of those that belong to another device's
    // folders (records of "shared-" zones are never among them).
    std::function<std::set<cloud::RecordID>(const Records& records)> foreignDeviceFolderIDs;
    // Collects the records into an incoming batch and applies it to the local copies.
    std::function<void(const Records& records)> applySharedFolderRecords;
    // Server deletions from the private database, applied to the local copies.
    std::function<void(const RecordIDs& ids)> handleDeletedSharedFolderRecords;
    // Server deletions from the shared database; the service hops to its own queue.
    std::function<void(const RecordIDs& ids)> handleDeletedSharedScopeRecords;
    // A zone of the shared database is gone (unshared, or the user left it).
    std::function<void(const cloud::ZoneID& zone)> removeSharedZone;

    // --- People and activity of shared folders ---

    // This user's own record name, when resolved.
    std::function<std::optional<std::string>()> ownUserRecordName;
    // Starts resolving the own record name (once).
    std::function<void()> resolveOwnIdentity;
    // The cached display name of the user in that zone, else "Someone" while a lookup runs.
    std::function<std::string(const std::string& userRecordName, const std::string& zoneName)> displayName;
    // Adds a line to the activity list; called on the main queue.
    std::function<void(const ActivityReport& report)> recordActivity;

    // --- Originals exchange ---

    // Picks the original-request and original-payload records out of the array.
    std::function<void(const Records& records, cloud::DatabaseScope scope)> receiveOriginals;
    std::function<void(const RecordIDs& ids)> handleDeletedOriginalRequests;

    // --- Published galleries ("VTPublishedGallery" records) ---

    std::function<void(const Records& records)> applyFetchedGalleries;
    std::function<void(const RecordIDs& ids)> applyDeletedGalleries;

    // --- Finishing what was handed on ---

    // Each returns once the service has done what it was handed so far, with the work that
    // started on its own queues and tasks (main-queue work excepted). A process that saves
    // its fetch position and ends must call them first, or what it fetched is never applied.
    std::function<void()> finishSharedFolderWork;
    std::function<void()> finishOriginalsWork;
    std::function<void()> finishGalleryWork;
};

}  // namespace vt
