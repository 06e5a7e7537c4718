// SPDX-License-Identifier: GPL-3.0-or-later
// Who may read and write what, decided once for every store: each rule against a small store
// of zones held in memory.
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/StoreRules.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace vt::cloud::test {
namespace {

using Permission = ShareParticipant::Permission;

const std::string me = "_me";
const std::string ann = "_ann";

// Zones by (stored scope, stored owner, name), and who accepted which with what permission.
class MemoryZones final : public ZoneStorage {
public:
    MemoryZones() {
        add(StoredNames::storedPrivate, me, defaultZoneName);
        add(StoredNames::storedPrivate, me, "Mine");
        add(StoredNames::storedPublic, StoredNames::publicOwner, defaultZoneName);
        accepted[add(StoredNames::storedPrivate, ann, "Trip")] = Permission::readOnly;
        accepted[add(StoredNames::storedPrivate, ann, "Work")] = Permission::readWrite;
        add(StoredNames::storedPrivate, ann, "Secret");
    }
    std::optional<StoredZone> findZone(int scope, const std::string& owner, const std::string& name) override {
        auto it = zones.find({scope, owner, name});
        if (it == zones.end()) return std::nullopt;
        StoredZone row;
        row.id = it->second;
        return row;
    }
    std::optional<Permission> acceptedPermission(std::int64_t zone, const std::string& user) override {
        auto it = accepted.find(zone);
        if (user != me || it == accepted.end()) return std::nullopt;
        return it->second;
    }

private:
    std::int64_t add(int scope, const std::string& owner, const std::string& name) {
        const auto id = static_cast<std::int64_t>(zones.size()) + 1;
        zones[{scope, owner, name}] = id;
        return id;
    }
    std::map<std::tuple<int, std::string, std::string>, std::int64_t> zones;
    std::map<std::int64_t, Permission> accepted;
};

constexpr int allowed = 0;

TEST(StoreRules, AZoneIsReachedOnlyWhereItsScopeAndTheCallersShareAllow) {
    struct Case {
        const char* what;
        DatabaseScope scope;
        ZoneID zone;
        bool forWriting;
        int code;
        std::string storedOwner;
    };
    const Case cases[] = {
        {"own zone, private", DatabaseScope::privateScope, ZoneID("Mine"), true, allowed, me},
        {"someone else's zone, private", DatabaseScope::privateScope, ZoneID("Trip", ann), false, 26, ""},
        {"no such zone", DatabaseScope::privateScope, ZoneID("Nope"), false, 26, ""},
        {"own zone, shared", DatabaseScope::sharedScope, ZoneID("Mine"), false, 26, ""},
        {"accepted read-only, read", DatabaseScope::sharedScope, ZoneID("Trip", ann), false, allowed, ann},
        {"accepted read-only, write", DatabaseScope::sharedScope, ZoneID("Trip", ann), true, 10, ""},
        {"accepted read-write, write", DatabaseScope::sharedScope, ZoneID("Work", ann), true, allowed, ann},
        {"not shared with the caller", DatabaseScope::sharedScope, ZoneID("Secret", ann), false, 26, ""},
        {"public default zone", DatabaseScope::publicScope, ZoneID(), true, allowed, StoredNames::publicOwner},
        {"public, another zone", DatabaseScope::publicScope, ZoneID("Mine"), false, 26, ""},
        {"public, named by another owner", DatabaseScope::publicScope, ZoneID(defaultZoneName, ann), false, 26, ""},
        {"a name that is no name", DatabaseScope::privateScope, ZoneID(""), false, 12, ""},
    };
    MemoryZones zones;
    const StoredNames names(me);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto resolved = StoreRules::resolveZone(zones, names, c.scope, c.zone, c.forWriting);
        EXPECT_EQ(resolved ? allowed : resolved.error().code, c.code) << (resolved ? "" : resolved.error().text());
        if (resolved) {
            EXPECT_EQ(resolved->owner, c.storedOwner);
            EXPECT_EQ(resolved->clientID, c.zone) << "the caller's own name for the zone";
        }
    }
}

TEST(StoreRules, ZonesRecordsChangeListsAndSharesFollowTheirRules) {
    const StoredNames names(me);
    bool asked = false;
    auto sees = [&](bool answer) {
        return [&asked, answer] {
            asked = true;
            return answer;
        };
    };
    struct Case {
        const char* what;
        std::optional<CloudError> refusal;
        int code;
    };
    const Case cases[] = {
        {"zone created in the private database", StoreRules::zoneSave(DatabaseScope::privateScope, ZoneID("New"), names), allowed},
        {"zone created in the shared database", StoreRules::zoneSave(DatabaseScope::sharedScope, ZoneID("New", ann), names), 12},
        {"zone created in the public database", StoreRules::zoneSave(DatabaseScope::publicScope, ZoneID("New"), names), 12},
        {"zone created for someone else", StoreRules::zoneSave(DatabaseScope::privateScope, ZoneID("New", ann), names), 10},
        {"zone created with no name", StoreRules::zoneSave(DatabaseScope::privateScope, ZoneID(""), names), 12},
        {"zone deleted in the private database", StoreRules::zoneDelete(DatabaseScope::privateScope, ZoneID("Mine"), names), allowed},
        {"zone deleted in the shared database", StoreRules::zoneDelete(DatabaseScope::sharedScope, ZoneID("Trip", ann), names), 12},
        {"the default zone deleted", StoreRules::zoneDelete(DatabaseScope::privateScope, ZoneID(), names), 12},
        {"public record changed by its creator", StoreRules::publicRecordChange(me, names, "G"), allowed},
        {"public record changed by another user", StoreRules::publicRecordChange(ann, names, "G"), 10},
        {"public reference to a record not saved yet", StoreRules::publicReference(std::nullopt, me, "P"), allowed},
        {"public reference to the creator's own record", StoreRules::publicReference(me, me, "P"), allowed},
        {"public reference to another user's record", StoreRules::publicReference(ann, me, "P"), 10},
        {"change list of the private database", StoreRules::changeList(DatabaseScope::privateScope), allowed},
        {"change list of the public database", StoreRules::changeList(DatabaseScope::publicScope), 12},
        {"shares of the shared database", StoreRules::shares(DatabaseScope::sharedScope), allowed},
        {"shares of the public database", StoreRules::shares(DatabaseScope::publicScope), 12},
        {"share saved by a participant", StoreRules::shareSave(ZoneID("Trip", ann), names, sees(true)), 10},
        {"share saved by a stranger", StoreRules::shareSave(ZoneID("Secret", ann), names, sees(false)), 26},
    };
    for (const Case& c : cases) EXPECT_EQ(c.refusal ? c.refusal->code : allowed, c.code) << c.what;

    asked = false;
    EXPECT_FALSE(StoreRules::shareSave(ZoneID("Mine"), names, sees(false))) << "the owner saves the share";
    EXPECT_FALSE(asked) << "the owner's own zone needs no look-up";
}

// A store whose transaction may refuse to begin or to commit, over the zones above.
class MemoryZoneWrites final : public ZoneWrites {
public:
    std::optional<CloudError> begin() override {
        began = !busy;
        return busy ? std::optional(CloudError(ErrorCode::zoneBusy)) : std::nullopt;
    }
    std::optional<CloudError> commit() override {
        return commitFails ? std::optional(CloudError(ErrorCode::serviceUnavailable)) : std::nullopt;
    }
    bool create(const std::string& name) override {
        created.push_back(name);
        return name != "Mine";
    }
    CloudResult<StoredZone> resolve(const ZoneID& id, bool forWriting) override {
        return StoreRules::resolveZone(zones, names, DatabaseScope::privateScope, id, forWriting);
    }
    void noteChanged(std::int64_t zone, bool deleted) override { noted.emplace_back(zone, deleted); }
    void remove(const StoredZone& zone) override { removed.push_back(zone.id); }

    MemoryZones zones;
    StoredNames names{me};
    bool busy = false, commitFails = false, began = false;
    std::vector<std::string> created;
    std::vector<std::pair<std::int64_t, bool>> noted;
    std::vector<std::int64_t> removed;
};

TEST(StoreRules, ZoneWritesAreWholeOrFailEveryItem) {
    const std::vector<RecordZone> toSave{{ZoneID("Mine"), std::nullopt}, {ZoneID("New"), std::nullopt}, {ZoneID("Trip", ann), std::nullopt}};
    {
        MemoryZoneWrites store;
        bool changed = false;
        auto out = StoreRules::saveZones(DatabaseScope::privateScope, toSave, store.names, store, changed);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_TRUE(out[0].result);
        EXPECT_EQ(out[2].result.error().code, static_cast<int>(ErrorCode::permissionFailure)) << "a zone of someone else is not created";
        EXPECT_EQ(store.created, (std::vector<std::string>{"Mine", "New"}));
        EXPECT_TRUE(changed) << "New is new";
    }
    {
        MemoryZoneWrites store;
        store.busy = true;
        bool changed = true;
        auto out = StoreRules::saveZones(DatabaseScope::privateScope, toSave, store.names, store, changed);
        for (const auto& item : out) EXPECT_EQ(item.result.error().code, static_cast<int>(ErrorCode::zoneBusy));
        EXPECT_TRUE(store.created.empty());
        EXPECT_FALSE(changed);
    }
    {
        MemoryZoneWrites store;
        store.commitFails = true;
        bool changed = true;
        auto out = StoreRules::deleteZones(DatabaseScope::privateScope, {ZoneID("Mine")}, store.names, store, changed);
        EXPECT_EQ(out[0].result.error().code, static_cast<int>(ErrorCode::serviceUnavailable));
        EXPECT_EQ(store.removed.size(), 1u);
        EXPECT_FALSE(changed) << "a rolled-back deletion tells no one";
    }
    {
        MemoryZoneWrites store;
        std::vector<RecordZone> tooMany(CloudBackend::maximumItemsPerRequest + 1, RecordZone{ZoneID("New"), std::nullopt});
        bool changed = true;
        auto out = StoreRules::saveZones(DatabaseScope::privateScope, tooMany, store.names, store, changed);
        EXPECT_EQ(out.back().result.error().code, static_cast<int>(ErrorCode::limitExceeded));
        EXPECT_FALSE(store.began) << "an oversized request takes no write lock";
    }
}

// The directory keeps a given and a family name; the settings give one display name.
TEST(StoreRules, ADisplayNameSplitsAtItsLastSpace) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Ann Tester", "Ann", "Tester"},
        {"Mary Ann van Dijk", "Mary Ann van", "Dijk"},
        {"Cher", "Cher", ""},
        {"", "", ""},
    };
    for (const auto& [display, given, family] : cases) {
        DirectoryEntry entry("", display);
        EXPECT_EQ(entry.givenName(), given) << display;
        EXPECT_EQ(entry.familyName(), family) << display;
    }
    EXPECT_TRUE(DirectoryEntry().empty());
    EXPECT_FALSE(DirectoryEntry("", "", "+1 555 0100").empty());
}

}  // namespace
}  // namespace vt::cloud::test
