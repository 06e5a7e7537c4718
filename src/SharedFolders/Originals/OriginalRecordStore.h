// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Cloud/Values/Record.h"
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The three record operations of the originals exchange and its addressing rules. They keep
// no state; each blocks its calling worker until the cloud answered. Failures of saves and
// deletions end in one log line through `log`; only the listings report them to the caller.
class OriginalRecordStore {
public:
    using Log = std::function<void(const std::string&)>;

    // The zone that holds a request zone's payloads: "<zone>-proxies" for the library zone,
    // the shared-folder zone itself. An empty zone name is the library zone.
    static cloud::ZoneID payloadZone(const cloud::ZoneID& requestZone);
    // The library zone for a zone ID written with an empty name, the zone itself otherwise.
    static cloud::ZoneID normalizedZone(const cloud::ZoneID& zone);
    // Private when the current user owns the zone, shared otherwise.
    static std::shared_ptr<cloud::Database> databaseForZone(cloud::Container& container, const cloud::ZoneID& zone);
    // Scope 3 selects the shared database, every other value the private one.
    static std::shared_ptr<cloud::Database> databaseForScope(cloud::Container& container, int scope);

    // One save of all keys; a missing zone is made once and the save retried. True only when
    // the server reported this record saved.
    static bool saveRecord(const cloud::Record& record, const cloud::Database& database, const std::string& label,
                           const Log& log);
    // Records already gone count as deleted. True when nothing is left to delete.
    static bool deleteRecords(const std::vector<cloud::RecordID>& ids, const cloud::Database& database,
                              const std::string& label, const Log& log);
    // Every request record of the zone, following the cursor to the end; a missing zone is
    // an empty list.
    static cloud::CloudResult<std::vector<VTOriginalRequestRecord>> fetchRequests(const cloud::ZoneID& zone,
                                                                                 const cloud::Database& database);
    // Every payload record of the zone, the same way.
    static cloud::CloudResult<std::vector<VTOriginalPayloadRecord>> fetchPayloads(const cloud::ZoneID& zone,
                                                                                 const cloud::Database& database);
    // The first failure a modify reported for this record, or its request-wide error.
    static std::optional<cloud::CloudError> saveFailure(const cloud::ModifyResult& result, const cloud::RecordID& id);
    // The platform's description of an error for the log lines.
    static std::string describe(const cloud::CloudError& error);
};

}  // namespace vt
