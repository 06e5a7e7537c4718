// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/StateSerialization.h"

#include "Cloud/Values/NameValidation.h"
#include "Platform/Foundation/JSON.h"

#include <cerrno>

namespace vt::cloud {

namespace {

// Converts the sync engine's state to JSON text and back. The constructor builds the text from the
// contents it is given, and decode parses such a text, checks it and passes what it kept to that
// same constructor. Both directions share the key names and the four type words below, so a change
// to any of them makes entries in states already stored unreadable. Tokens travel as base64, zones
// as a pair of zone name and owner name.
constexpr const char* saveRecordText = "saveRecord";
constexpr const char* deleteRecordText = "deleteRecord";
constexpr const char* saveZoneText = "saveZone";
constexpr const char* deleteZoneText = "deleteZone";

Value::Map zoneValue(const ZoneID& zone) {
    return Value::Map{{"zoneName", zone.zoneName}, {"ownerName", zone.ownerName}};
}

// Both names must be present and valid, or there is no zone; callers then drop the whole entry.
std::optional<ZoneID> zoneOf(const Value& v) {
    const std::string* name = v["zoneName"].asString();
    const std::string* owner = v["ownerName"].asString();
    if (!name || !owner || !isValidName(*name) || !isValidName(*owner)) return std::nullopt;
    return ZoneID(*name, *owner);
}

// Tokens are opaque bytes; base64 keeps any back end's tokens intact in JSON text.
std::optional<ChangeToken> tokenOf(const Value& v) {
    const std::string* text = v.asString();
    if (!text) return std::nullopt;
    auto data = platform::base64Decode(*text);
    if (!data) return std::nullopt;
    return ChangeToken{std::move(*data)};
}

}  // namespace

// The body reads contents_, not the parameter, which has been moved from by then. The text is
// built once here, so it matches the contents as they were at construction.
StateSerialization::StateSerialization(Contents contents) : contents_(std::move(contents)) {
    Value::Map root;
    root["version"] = currentVersion;
    // An absent user name or database token leaves its key out, and decode reads a missing key as
    // absent.
    if (contents_.userRecordName) root["userRecordName"] = *contents_.userRecordName;
    if (contents_.databaseToken) root["databaseChangeToken"] = platform::base64Encode(contents_.databaseToken->data);
    Value::Array zones;
    for (const auto& [zone, token] : contents_.zoneTokens) {
        Value::Map z = zoneValue(zone);
        z["token"] = platform::base64Encode(token.data);
        zones.emplace_back(std::move(z));
    }
    root["zoneChangeTokens"] = std::move(zones);
    Value::Array records;
    for (const auto& c : contents_.pendingRecordZoneChanges) {
        // The zone's two keys sit beside recordName and type in one flat object, which is why
        // decode can hand the whole entry to zoneOf.
        Value::Map r = zoneValue(c.recordID.zoneID);
        r["recordName"] = c.recordID.recordName;
        r["type"] = c.kind == PendingRecordZoneChange::Kind::saveRecord ? saveRecordText : deleteRecordText;
        records.emplace_back(std::move(r));
    }
    root["pendingRecordZoneChanges"] = std::move(records);
    Value::Array databases;
    for (const auto& c : contents_.pendingDatabaseChanges) {
        Value::Map d = zoneValue(c.zoneID());
        d["type"] = c.kind == PendingDatabaseChange::Kind::saveZone ? saveZoneText : deleteZoneText;
        databases.emplace_back(std::move(d));
    }
    root["pendingDatabaseChanges"] = std::move(databases);
    json_ = platform::toJSON(Value(std::move(root)));
}

Result<StateSerialization> StateSerialization::decode(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    if (!parsed) return Error{EINVAL, "not JSON: " + parsed.error().message};
    const Value& root = *parsed;
    if (!root.isMap()) return Error{EINVAL, "not a sync engine state"};
    // A missing version, or one below 1 such as 0, means this is not a state at all; one above
    // currentVersion gets its own message. Every version between is read in the same way.
    auto version = root["version"].asInt();
    if (!version || *version < 1) return Error{EINVAL, "not a sync engine state"};
    if (*version > currentVersion) return Error{EINVAL, "state version " + std::to_string(*version) + " is newer than this program"};

    Contents contents;
    // An invalid user name is treated as absent and does not fail the decoding.
    if (const std::string* user = root["userRecordName"].asString(); user && isValidName(*user)) contents.userRecordName = *user;
    // Testing for the key first separates a state without a token, which is fine, from one whose
    // token cannot be decoded, which is refused as a whole.
    if (root.find("databaseChangeToken")) {
        contents.databaseToken = tokenOf(root["databaseChangeToken"]);
        if (!contents.databaseToken) return Error{EINVAL, "damaged database change token"};
    }
    // A damaged entry is dropped rather than the whole state: the rest still saves work.
    if (const Value::Array* zones = root["zoneChangeTokens"].asArray()) {
        for (const auto& z : *zones) {
            auto zone = zoneOf(z);
            auto token = tokenOf(z["token"]);
            // If a zone appears twice, the later token wins.
            if (zone && token) contents.zoneTokens[*zone] = *token;
        }
    }
    if (const Value::Array* records = root["pendingRecordZoneChanges"].asArray()) {
        for (const auto& r : *records) {
            auto zone = zoneOf(r);
            const std::string* name = r["recordName"].asString();
            const std::string type = r["type"].stringOr("");
            if (!zone || !name || !isValidName(*name)) continue;
            // Entries keep their stored order. One whose type is neither word matches no branch
            // and is dropped.
            if (type == saveRecordText) contents.pendingRecordZoneChanges.push_back(PendingRecordZoneChange::saveRecord(RecordID(*name, *zone)));
            else if (type == deleteRecordText) contents.pendingRecordZoneChanges.push_back(PendingRecordZoneChange::deleteRecord(RecordID(*name, *zone)));
        }
    }
    if (const Value::Array* databases = root["pendingDatabaseChanges"].asArray()) {
        for (const auto& d : *databases) {
            auto zone = zoneOf(d);
            const std::string type = d["type"].stringOr("");
            if (!zone) continue;
            if (type == saveZoneText) contents.pendingDatabaseChanges.push_back(PendingDatabaseChange::saveZone(RecordZone(*zone)));
            else if (type == deleteZoneText) contents.pendingDatabaseChanges.push_back(PendingDatabaseChange::deleteZone(*zone));
        }
    }
    // The constructor writes the text anew from what was kept, so dropped entries and unknown keys
    // do not carry over, and the version becomes currentVersion.
    return StateSerialization(std::move(contents));
}

}  // namespace vt::cloud
