// SPDX-License-Identifier: GPL-3.0-or-later
// Payloads go after delivery and after seven days; only the device that uploaded one
// removes it.
#include "SharedFolders/Originals/OriginalExchangeService.h"

#include "SharedFolders/Originals/OriginalRecordStore.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <chrono>

namespace vt {

// Removes original files that this device has put on the server, by two routes. One runs for a
// single asset after a request for it was deleted, and drops the payload once no request for that
// asset is left except denied ones. The other walks the zones of both databases and drops what has
// expired. Both compare the uploader's device ID with this device's before deleting, and both
// leave the records in place when a lookup fails. They block on the server, so they belong on a
// background queue.
void OriginalExchangeService::cleanUpDeliveredPayload(const UUID& assetID, const cloud::ZoneID& requestZone) {
    auto cloudContainer = container();
    if (!cloudContainer) return;
    const auto device = deviceUUID();
    if (!device) return;
    auto database = OriginalRecordStore::databaseForZone(*cloudContainer, requestZone);
    const cloud::RecordID payloadID(VTAssetID::originalPayloadRecordName(assetID),
                                    OriginalRecordStore::payloadZone(requestZone));
    // Only the uploader, which decides, and the file name, for the log line, are asked for; the
    // original's bytes are not needed to delete it.
    const auto results =
        database->fetchRecordsBlocking({payloadID}, std::vector<std::string>{"uploaderDeviceID", "fileName"});
    std::optional<VTOriginalPayloadRecord> payload;
    for (const auto& item : results)
        if (item.key == payloadID && item.result) payload = VTOriginalPayloadRecord::initFromRecord(item.result.value());
    if (!payload || payload->uploaderDeviceID != *device) return;
    auto requests = OriginalRecordStore::fetchRequests(requestZone, *database);
    // A failed fetch is not an empty list: while it is unknown who still waits, the payload stays.
    if (!requests) return;
    // One payload serves everyone who asked for the asset. With two askers, the first to finish
    // deletes its request, the second's is still found here, and the payload stays until that one
    // is gone too.
    for (const auto& request : *requests)
        if (request.assetID == assetID && request.state != VTOriginalRequestState::denied) return;
    OriginalRecordStore::deleteRecords({payloadID}, *database, "original of " + payload->fileName + " (delivered)",
                                       [this](const std::string& line) { log(line); });
}

void OriginalExchangeService::sweepExpiredPayloads() {
    auto cloudContainer = container();
    if (!cloudContainer) return;
    const auto device = deviceUUID();
    if (!device) return;
    // Read once, so that all payloads of a sweep are measured against the same moment.
    const Date current = now();
    for (auto database : {cloudContainer->privateCloudDatabase(), cloudContainer->sharedCloudDatabase()}) {
        auto zones = database->fetchAllZonesBlocking();
        if (!zones) continue;
        for (const cloud::RecordZone& zone : *zones) {
            const std::string& name = zone.zoneID.zoneName;
            if (!VTSchema::isProxyZone(name) && !VTSchema::isSharedFolderZone(name)) continue;
            auto payloads = OriginalRecordStore::fetchPayloads(zone.zoneID, *database);
            if (!payloads) continue;
            std::vector<cloud::RecordID> expired;
            for (const auto& payload : *payloads)
                if (payload.uploaderDeviceID == *device && payload.isExpired(current))
                    expired.push_back(payload.recordID(zone.zoneID));
            if (expired.empty()) continue;
            // One call deletes at most 400 records.
            for (std::size_t start = 0; start < expired.size(); start += cloud::CloudBackend::maximumItemsPerRequest) {
                // With a limit of 400 and 900 expired records the parts are 0–400, 400–800 and
                // 800–900; the minimum keeps the last part inside the vector.
                const std::size_t end = std::min(expired.size(), start + cloud::CloudBackend::maximumItemsPerRequest);
                std::vector<cloud::RecordID> part(expired.begin() + static_cast<std::ptrdiff_t>(start),
                                                  expired.begin() + static_cast<std::ptrdiff_t>(end));
                OriginalRecordStore::deleteRecords(part, *database,
                                                   std::to_string(part.size()) + " expired original(s) in " + name,
                                                   [this](const std::string& line) { log(line); });
            }
        }
    }
}

}  // namespace vt
