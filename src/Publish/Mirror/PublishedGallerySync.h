// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Database.h"
#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Record.h"
#include "Cloud/Values/RecordID.h"
#include "Publish/Store/PublishedGalleryStore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt {

class KeyedOperationChain;

// Mirrors the user's public web galleries into the private cloud database, one
// "VTPublishedGallery" record "gallery-<id>" each in the library zone, so that the user's
// other machines list them, and applies what those machines publish and withdraw.
//
// The library sync manager calls start() whenever library sync becomes active; the library
// sync engine's applier hands it the records it fetched (applyFetchedRecords) and the record
// IDs it saw deleted (applyDeletedRecordIDs). Uploads run on a utility queue; everything else
// completes on the main queue. Operations on one gallery run in the order they were asked
// for, so a late upload never brings back a record that a later removal deleted.
class PublishedGallerySync : public std::enable_shared_from_this<PublishedGallerySync> {
public:
    // The private database when the process may use the library container; null otherwise.
    using DatabaseProvider = std::function<std::shared_ptr<cloud::Database>()>;
    // This installation's device UUID as text; empty when it cannot be read.
    using DeviceIDProvider = std::function<std::string()>;

    // Created on first use over the shared store, never released.
    static PublishedGallerySync& shared();
    // A mirror of its own (tests, tools); make it with std::make_shared.
    PublishedGallerySync(PublishedGalleryStore& store, DatabaseProvider database, DeviceIDProvider deviceID);
    ~PublishedGallerySync();

    // Installs the store hook and reads every gallery record once; does its work once per
    // process, and nothing at all without the container entitlement (a later start tries again).
    void start();
    bool started() const { return started_; }

    // The private database of the library container when the entitlement
    // "com.apple.developer.icloud-container-identifiers" lists it; null otherwise.
    static std::shared_ptr<cloud::Database> entitledContainer();
    // The library zone "VantrelLibrary" of the signed-in user.
    static cloud::ZoneID libraryZoneID();
    // A failure that points at the record name not being queryable.
    static bool isMissingIndexError(const cloud::CloudError& error);

    // From the library sync engine's thread: only decodes, the store changes on the main queue.
    void applyFetchedRecords(const std::vector<cloud::Record>& records);
    void applyDeletedRecordIDs(const std::vector<cloud::RecordID>& recordIDs);

    // What the store hook does with a change made on this machine (main thread).
    void handleChange(const PublishedGalleryStore::Change& change);
    // The store hook: holds the mirror weakly.
    static std::function<void(const PublishedGalleryStore::Change&)> mirrorHook(std::weak_ptr<PublishedGallerySync> sync);

    // Test hook: runs on the upload queue before each upload saves.
    void setUploadGateForTesting(std::function<void()> gate) { uploadGate_ = std::move(gate); }

private:
    void initialRead();
    void readPage(std::shared_ptr<cloud::Database> database, std::shared_ptr<std::vector<PublishedGalleryEntry>> collected,
                  std::optional<cloud::QueryCursor> cursor);
    void uploadEntry(const PublishedGalleryEntry& entry, const std::shared_ptr<cloud::Database>& database,
                     const cloud::ZoneID& zone) const;

    PublishedGalleryStore& store_;
    DatabaseProvider database_;
    DeviceIDProvider deviceID_;
    bool started_ = false;
    std::shared_ptr<KeyedOperationChain> chains_;
    std::function<void()> uploadGate_;
};

}  // namespace vt
