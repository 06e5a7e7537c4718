// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Sync/PendingChange.h"
#include "Platform/Foundation/Result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cloud {

// What a sync engine needs to resume where it stopped: the signed-in user it synced for,
// its change tokens and its pending changes. The app keeps it as opaque JSON text and hands
// it back at the next start.
class StateSerialization {
public:
    // The form written now; older forms are read, newer ones refused.
    static constexpr int currentVersion = 1;

    struct Contents {
        std::optional<std::string> userRecordName;
        std::optional<ChangeToken> databaseToken;
        std::map<ZoneID, ChangeToken> zoneTokens;
        std::vector<PendingRecordZoneChange> pendingRecordZoneChanges;
        std::vector<PendingDatabaseChange> pendingDatabaseChanges;
        bool operator==(const Contents&) const = default;
    };

    StateSerialization() : StateSerialization(Contents{}) {}
    explicit StateSerialization(Contents contents);
    // Refuses text that is not a state of a known version; the message says why.
    static Result<StateSerialization> decode(std::string_view json);

    // Pretty-printed JSON with sorted keys.
    const std::string& json() const { return json_; }
    const Contents& contents() const { return contents_; }
    bool operator==(const StateSerialization& other) const { return contents_ == other.contents_; }

private:
    Contents contents_;
    std::string json_;
};

}  // namespace vt::cloud
