// SPDX-License-Identifier: GPL-3.0-or-later
// Who may read and write what, decided once for every store: each rule against a small store
// of zones held in memory.
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Core/StoreRules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace vt::cloud::test {
namespace {

using Permission = ShareParticipant::Permission;

// The caller in nearly every test. MemoryZones files the caller's own zones under this user ID and
// lets nobody else have accepted a share, so a test that needs another viewpoint has to change the
// store and the StoredNames together.
const std::string me = "_me";
const std::string ann = "_ann";

// Zones by (stored scope, stored owner, name), and who accepted which with what permission.
class MemoryZones final : public ZoneStorage {
public:
    // Ids follow the order of these calls: the private default zone is 1, "Mine" 2, the public
    // default zone 3, "Trip" 4, "Work" 5 and "Secret" 6. "Secret" exists but has no entry in
    // accepted, which sets it apart from a zone that is not there at all.
    MemoryZones() {
        add(StoredNames::storedPrivate, me, defaultZoneName);
        add(StoredNames::storedPrivate, me, "Mine");
        add(StoredNames::storedPublic, StoredNames::publicOwner, defaultZoneName);
        accepted[add(StoredNames::storedPrivate, ann, "Trip")] = Permission::readOnly;
        accepted[add(StoredNames::storedPrivate, ann, "Work")] = Permission::readWrite;
        add(StoredNames::storedPrivate, ann, "Secret");
    }
    // The whole triple has to match, so "Mine" is found in the private scope under its owner and
    // not in the public one. Only the id is filled in; the owner and clientID that the tests read
    // from a resolved zone are therefore put there by StoreRules::resolveZone.
    std::optional<StoredZone> findZone(int scope, const std::string& owner, const std::string& name) override {
        auto it = zones.find({scope, owner, name});
        if (it == zones.end()) return std::nullopt;
        StoredZone row;
        row.id = it->second;
        return row;
    }
    // An empty answer means no accepted share. It is given for every user but `me`, the zone's own
    // owner included, so ownership has to be settled without this call.
    std::optional<Permission> acceptedPermission(std::int64_t zone, const std::string& user) override {
        auto it = accepted.find(zone);
        if (user != me || it == accepted.end()) return std::nullopt;
        return it->second;
    }

private:
    // The id is taken from the size before the insertion, so numbering starts at 1. Each key must
    // be added once: adding "Mine" again would renumber it to 7 while the map still held six rows,
    // and the next new zone would get 7 as well.
    std::int64_t add(int scope, const std::string& owner, const std::string& name) {
        const auto id = static_cast<std::int64_t>(zones.size()) + 1;
        zones[{scope, owner, name}] = id;
        return id;
    }
    std::map<std::tuple<int, std::string, std::string>, std::int64_t> zones;
    // Keyed by zone id alone; acceptedPermission checks the user itself, so there is no user in
    // the key.
    std::map<std::int64_t, Permission> accepted;
};

// Lets a case table state success and refusal in one int column. It works because the refusals
// expected here all have codes other than 0.
constexpr int allowed = 0;

// The codes separate three kinds of refusal. A zone the caller may not know of gives 26, the same
// for "Secret", which exists, as for "Nope", which does not. A zone the caller can read but not
// write gives 10, and a malformed name gives 12, before existence matters.
TEST(StoreRules, AZoneIsReachedOnlyWhereItsScopeAndTheCallersShareAllow) {
    struct Case {
        const char* what;
        DatabaseScope scope;
        ZoneID zone;
        bool forWriting;
        int code;
        // Compared only when the zone resolves, so the refused cases leave it empty.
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
            // The stored owner and the name handed back differ on purpose: ZoneID("Mine") is asked
            // for without an owner and resolves to the stored owner "_me", yet clientID must still
            // equal the ID as it was asked for.
            EXPECT_EQ(resolved->clientID, c.zone) << "the caller's own name for the zone";
        }
    }
}

TEST(StoreRules, ZonesRecordsChangeListsAndSharesFollowTheirRules) {
    const StoredNames names(me);
    // Set by the callbacks that sees makes, so a test can tell whether a rule looked at the share
    // at all, whatever it then answered.
    bool asked = false;
    auto sees = [&](bool answer) {
        // `answer` is captured by value because it is a parameter of the outer lambda and is gone
        // once that returns. `asked` is a local of the test and outlives each callback, so a
        // reference to it holds.
        return [&asked, answer] {
            asked = true;
            return answer;
        };
    };
    struct Case {
        const char* what;
        // Empty when the rule lets the action through. The rules run while the table is being
        // built, not in the loop, so the loop only compares finished answers.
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

    // The two shareSave cases in the table may have set the flag already. Without this reset the
    // check on `asked` would be about them and not about the owner's save.
    asked = false;
    // The callback would answer false, which in the table goes with a refusal of 26. The save
    // still passes, so the owner is recognised from the zone ID and the names alone.
    EXPECT_FALSE(StoreRules::shareSave(ZoneID("Mine"), names, sees(false))) << "the owner saves the share";
    EXPECT_FALSE(asked) << "the owner's own zone needs no look-up";
}

// A store whose transaction may refuse to begin or to commit, over the zones above.
class MemoryZoneWrites final : public ZoneWrites {
public:
    // `began` turns true only if the transaction really starts, so a false value means either that
    // begin was refused or that it was not called.
    std::optional<CloudError> begin() override {
        began = !busy;
        return busy ? std::optional(CloudError(ErrorCode::zoneBusy)) : std::nullopt;
    }
    // A failed commit does not clear created, noted or removed. Those lists record the calls made,
    // not what would have lasted.
    std::optional<CloudError> commit() override {
        return commitFails ? std::optional(CloudError(ErrorCode::serviceUnavailable)) : std::nullopt;
    }
    // Returns whether the zone is new: "Mine" is already among the zones, any other name counts as
    // new. The name is only logged and not added to `zones`, so resolve does not find "New"
    // afterwards.
    bool create(const std::string& name) override {
        created.push_back(name);
        return name != "Mine";
    }
    // Fixed to the private scope, the only one the zone write tests use. Another scope passed to
    // saveZones or deleteZones would not reach this look-up.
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

// One request is run against four stores: one that works, one that is busy, one that fails at
// commit, and one given too many items. In the first, the refusal of "Trip" stays with its own
// item and the other two zones are still created.
TEST(StoreRules, ZoneWritesAreWholeOrFailEveryItem) {
    const std::vector<RecordZone> toSave{{ZoneID("Mine"), std::nullopt}, {ZoneID("New"), std::nullopt}, {ZoneID("Trip", ann), std::nullopt}};
    {
        MemoryZoneWrites store;
        // Starts at the opposite of the expected value, here and in the two blocks that check it
        // below, so the check fails if the call leaves the flag untouched.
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
        // "Trip" would be refused with permissionFailure on its own, but here it too reports
        // zoneBusy: when no transaction starts, that one error replaces the result of each item.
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
        // The deletion was carried out inside the transaction before the commit failed, so the
        // call is on record although the item reports the commit's error.
        EXPECT_EQ(store.removed.size(), 1u);
        EXPECT_FALSE(changed) << "a rolled-back deletion tells no one";
    }
    {
        MemoryZoneWrites store;
        // One item above the limit, the smallest request that must be refused.
        std::vector<RecordZone> tooMany(CloudBackend::maximumItemsPerRequest + 1, RecordZone{ZoneID("New"), std::nullopt});
        bool changed = true;
        auto out = StoreRules::saveZones(DatabaseScope::privateScope, tooMany, store.names, store, changed);
        EXPECT_EQ(out.back().result.error().code, static_cast<int>(ErrorCode::limitExceeded));
        // `busy` is false in this store, so any call to begin would have set `began`. False here
        // proves that the size is checked first.
        EXPECT_FALSE(store.began) << "an oversized request takes no write lock";
    }
}

// One zone of records held in memory, whose blobs are known by hash; the caller's files upload
// to the hash written in their name.
class MemoryRecordWrites final : public RecordWrites {
public:
    // The sequence starts at 5, so the first change of a request is expected to get 6.
    explicit MemoryRecordWrites(std::string owner) { zoneRow.id = 1, zoneRow.owner = std::move(owner), zoneRow.seq = 5; }

    // The attempt is logged before the failure check, so a file that cannot be read still shows up
    // in `uploads`. It returns before `listed` is touched, though, and so leaves no proof behind.
    // After a successful upload, listable answers true for that hash.
    CloudResult<Asset> upload(const std::filesystem::path& file) override {
        uploads.push_back(file.filename());
        if (file.filename() == "unreadable") return CloudError(ErrorCode::assetFileNotFound, "cannot read");
        listed.insert(file.filename().string());  // the uploader's proof
        return Asset::stored(file.filename().string(), 3);
    }
    std::optional<CloudError> begin() override { return std::nullopt; }
    double now() override { return 1000; }
    CloudResult<StoredZone> zone(const ZoneID&) override { return zoneRow; }
    // Looks up by name alone, as there is one zone. Only what a test puts in `rows` is found:
    // write does not add to it, so a record written earlier in the same request still counts as
    // not stored.
    std::optional<RecordSave::Existing> stored(const StoredZone&, const std::string& name) override {
        auto it = rows.find(name);
        if (it == rows.end()) return std::nullopt;
        return it->second;
    }
    CloudResult<Record> load(const StoredZone&, const RecordID& id) override { return Record("Photo", id); }
    bool listable(const StoredZone&, Asset& asset) override { return listed.count(asset.contentHash()) > 0; }
    void write(const StoredZone&, const RecordID& id, const std::string&, const RecordSave& save, const std::string&, double,
               std::int64_t seq) override {
        written.emplace_back(id.recordName, seq);
        fields[id.recordName] = save.fields;
    }
    // Returns the sequence number the deletion takes. The zone is const here, so the caller must
    // carry the new number over to its own copy before the next change, or two changes would share
    // one.
    std::int64_t remove(const StoredZone& zone, const std::string& name) override {
        removed.push_back(name);
        return zone.seq + 1;
    }
    std::optional<CloudError> commit(const std::vector<StoredZone>& changed) override {
        committed = changed;
        return std::nullopt;
    }

    StoredZone zoneRow;
    std::map<std::string, RecordSave::Existing> rows;
    std::set<std::string> listed;
    std::vector<std::filesystem::path> uploads;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::int64_t>> written;
    std::map<std::string, Record::Fields> fields;
    // Stays empty until commit is called, which tells a request that committed nothing apart from
    // one that committed an empty list of zones.
    std::optional<std::vector<StoredZone>> committed;
};

int codeOf(const CloudResult<Record>& result) { return result ? allowed : result.error().code; }
int codeOf(const CloudResult<RecordID>& result) { return result ? allowed : result.error().code; }

// A photo of the public database pointing at `target`.
Record photoOf(const std::string& name, const std::string& target) {
    Record photo("Photo", RecordID(name));
    photo.set("gallery", Reference{RecordID(target), Reference::Action::deleteSelf});
    return photo;
}

// In the public database each record is its creator's: another user's record is neither
// changed, deleted nor pointed at, item by item; what may go through is committed with the
// zone's sequence advanced once per change.
TEST(RecordSave, PublicRecordsAreChangedAndPointedAtOnlyByTheirCreator) {
    MemoryRecordWrites store(StoredNames::publicOwner);
    // The last value of a row is the record's creator, which decides both who may change the
    // record and who may point at it.
    store.rows["AnnsGallery"] = {"t1", "{}", 1, ann};
    store.rows["MyGallery"] = {"t2", "{}", 1, me};
    Record annsChanged("Gallery", RecordID("AnnsGallery"));
    annsChanged.set("title", std::string("Mine"));
    ModifyRequest request;
    // P1 passes because MyGallery was created by `me`, P2 fails because AnnsGallery was created by
    // `ann`, and P3 passes because its target has no row and so no creator. The last item saves
    // over AnnsGallery itself and fails.
    request.recordsToSave = {photoOf("P1", "MyGallery"), photoOf("P2", "AnnsGallery"), photoOf("P3", "NotSavedYet"), annsChanged};
    request.recordIDsToDelete = {RecordID("AnnsGallery"), RecordID("MyGallery")};
    request.savePolicy = SavePolicy::allKeys;
    // Lets the permitted items go through beside the refused ones; the request as a whole then
    // reports partialFailure.
    request.atomically = false;

    auto result = RecordSave::modify(DatabaseScope::publicScope, request, StoredNames(me), store);
    ASSERT_EQ(result.saveResults.size(), 4u);
    EXPECT_EQ(codeOf(result.saveResults[0].result), allowed) << "a photo in the caller's own gallery";
    EXPECT_EQ(codeOf(result.saveResults[1].result), 10) << "a photo in another user's gallery";
    EXPECT_EQ(codeOf(result.saveResults[2].result), allowed) << "a target saved by nobody yet is no one's";
    EXPECT_EQ(codeOf(result.saveResults[3].result), 10) << "another user's record changed";
    ASSERT_EQ(result.deleteResults.size(), 2u);
    EXPECT_EQ(codeOf(result.deleteResults[0].result), 10) << "another user's record deleted";
    EXPECT_EQ(codeOf(result.deleteResults[1].result), allowed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, static_cast<int>(ErrorCode::partialFailure));
    // Three items fail but there are two entries, because the refused save and the refused
    // deletion of AnnsGallery fall under the same record.
    EXPECT_EQ(result.error->partialErrors.size(), 2u) << "P2 and AnnsGallery";

    // From 5, P1 takes 6 and P3 takes 7; the refused P2 uses up no number. The deletion of
    // MyGallery then takes 8, the value the committed zone must carry.
    EXPECT_EQ(store.written, (std::vector<std::pair<std::string, std::int64_t>>{{"P1", 6}, {"P3", 7}}));
    EXPECT_EQ(store.removed, std::vector<std::string>{"MyGallery"});
    ASSERT_TRUE(store.committed);
    ASSERT_EQ(store.committed->size(), 1u);
    EXPECT_EQ(store.committed->front().seq, 8) << "one number per change";
}

TEST(RecordSave, AnAtomicRequestWithAFailedItemCommitsNothing) {
    MemoryRecordWrites store(StoredNames::publicOwner);
    store.rows["AnnsGallery"] = {"t1", "{}", 1, ann};
    ModifyRequest request;
    // P1 would pass alone, since P0 has no row. It fails only because P2 does, and so gets
    // batchRequestFailed, while P2 keeps the code of its own refusal. `atomically` is left at its
    // default here.
    request.recordsToSave = {photoOf("P1", "P0"), photoOf("P2", "AnnsGallery")};
    request.savePolicy = SavePolicy::allKeys;

    auto result = RecordSave::modify(DatabaseScope::publicScope, request, StoredNames(me), store);
    EXPECT_EQ(codeOf(result.saveResults[0].result), static_cast<int>(ErrorCode::batchRequestFailed));
    EXPECT_EQ(codeOf(result.saveResults[1].result), 10);
    EXPECT_FALSE(store.committed);
}

// A blob is listed only by proof: a caller's new file is uploaded before the transaction, a known
// hash the zone cannot list is sent again from the caller's file, and a hash that names no blob
// is missing without anything uploaded.
TEST(RecordSave, EveryBlobARecordListsIsProved) {
    // The two usable hashes are 64 characters long; `bogus` is not of that form and must be
    // refused even though a file comes with it.
    const std::string known(64, 'a'), unlisted(64, 'b'), bogus = "../../etc/passwd";
    auto withAsset = [](const std::string& name, Asset asset) {
        Record record("Photo", RecordID(name, ZoneID("Mine")));
        record.set("image", std::move(asset));
        return record;
    };
    MemoryRecordWrites store(me);
    // Only `known` can be listed from the start, so the record "Known" passes with no upload.
    store.listed = {known};
    ModifyRequest request;
    // "Claimed" and "SentAgain" carry the same hash, but only the second brings a file to prove it
    // with. "Claimed" has to come first: once the upload for "SentAgain" has put the hash in
    // `listed`, listable would answer true for "Claimed" as well.
    request.recordsToSave = {withAsset("New", Asset("/caller/" + std::string(64, 'c'))),
                             withAsset("Known", Asset::stored(known, 3)),
                             withAsset("Claimed", Asset::stored(unlisted, 3)),
                             withAsset("SentAgain", Asset::uploaded("/caller/" + unlisted, unlisted, 3)),
                             withAsset("Bogus", Asset::uploaded("/caller/" + bogus, bogus, 3)),
                             withAsset("Unreadable", Asset("/caller/unreadable"))};
    request.savePolicy = SavePolicy::allKeys;
    request.atomically = false;

    auto result = RecordSave::modify(DatabaseScope::privateScope, request, StoredNames(me), store);
    const int missing = static_cast<int>(ErrorCode::assetFileNotFound);
    const std::vector<int> expected{allowed, allowed, missing, allowed, missing, missing};
    ASSERT_EQ(result.saveResults.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(codeOf(result.saveResults[i].result), expected[i]) << result.saveResults[i].key.recordName;
    // Not the order of the request: the two new files go first, "unreadable" included, and the
    // file for "SentAgain" follows although its record stands before "Unreadable". Neither `known`
    // nor `bogus` appears, so nothing was sent for them.
    EXPECT_EQ(store.uploads, (std::vector<std::filesystem::path>{std::string(64, 'c'), "unreadable", unlisted}));
    // The record as written names the blob by its hash and no longer by the caller's path.
    EXPECT_EQ(std::get<Asset>(store.fields["New"].at("image")).contentHash(), std::string(64, 'c'));
    EXPECT_TRUE(store.committed);
}

const std::string token(32, 'f');

// The share of zone "Trip" (by `token`), with its participants in memory, and a directory of
// ann, bob, carol and dave (dave known by e-mail only).
class MemoryShares final : public ShareStorage {
public:
    using Acceptance = ShareParticipant::AcceptanceStatus;

    std::optional<UserIdentity> identity(const std::string& user) override {
        if (!std::set<std::string>{me, ann, "_bob", "_carol", "_dave"}.count(user)) return std::nullopt;
        return ShareRecords::bareIdentity(user);
    }
    // An unknown address is an empty optional and not an error, so the caller can tell "nobody
    // found" from a failed look-up.
    FoundUser userWithEmail(const std::string& email) override {
        return email == "dave@example.com" ? std::optional<std::string>("_dave") : std::nullopt;
    }
    FoundUser userWithPhone(const std::string&) override { return std::optional<std::string>(); }
    std::optional<CloudError> begin() override { return std::nullopt; }
    std::optional<CloudError> commit() override {
        committed = true;
        return std::nullopt;
    }
    // Access is decided for `caller` by the same zones and rules as in the tests above. The share
    // is marked only on a zone that resolved, and only while `shared` is true.
    CloudResult<StoredZone> resolve(DatabaseScope scope, const ZoneID& id, bool forWriting) override {
        auto zone = StoreRules::resolveZone(zones, StoredNames(caller), scope, id, forWriting);
        if (zone && shared) zone->share = Share::zoneWideShareRecordName;
        return zone;
    }
    // Built afresh from the fields on each call. writeShare and the participant calls only log, so
    // a share loaded after a save still shows the old state.
    std::optional<Share> load(const StoredZone& zone) override {
        if (!shared) return std::nullopt;
        Share share = ShareRecords::fromRow(zone.clientID, token, tag, "{}", ShareRecords::bareIdentity(owner));
        share.publicPermission = publicPermission;
        for (const auto& p : stored)
            share.participants.push_back(ShareRecords::participant(ShareRecords::bareIdentity(p.user), 3, 2, p.acceptance));
        return share;
    }
    CloudResult<StoredZone> zoneOfToken(const std::string& given) override {
        if (given != token) return CloudError(ErrorCode::unknownItem);
        StoredZone zone;
        zone.owner = owner;
        // Names the zone as the caller sees it: with owner `ann` and caller "_bob" it is "Trip" of
        // "_ann", while `ann` herself gets the default owner name.
        zone.clientID = ZoneID("Trip", owner == caller ? std::string(defaultOwnerName) : owner);
        zone.share = Share::zoneWideShareRecordName;
        return zone;
    }
    std::optional<std::string> shareTag(const StoredZone&) override { return shared ? std::optional(tag) : std::nullopt; }
    std::vector<Participation> participants(const StoredZone&) override { return stored; }
    void removeParticipant(const StoredZone&, const std::string& user) override { log.push_back("remove " + user); }
    void putParticipant(const StoredZone&, const std::string& user, int position, ShareParticipant::Permission) override {
        log.push_back("put " + user + " at " + std::to_string(position));
    }
    void writeShare(const StoredZone&, bool, const Share&) override { log.push_back("share"); }
    // Neither this nor noteChanged writes to the log, so the exact log comparisons below say
    // nothing about whether they were called.
    void willChange(const StoredZone&) override {}
    void noteChanged(const StoredZone&) override {}
    void noteRemoved(const std::string& user, const StoredZone&) override { log.push_back("lost by " + user); }
    void endShare(const StoredZone&) override { log.push_back("end"); }
    void leave(const StoredZone&) override { log.push_back("leave"); }
    std::optional<CloudError> join(const StoredZone&, const ShareMetadata&, const std::string&) override {
        log.push_back("join");
        return std::nullopt;
    }

    MemoryZones zones;  // "Trip" is ann's, shared read-only with me
    // By default the caller is the owner. A test of an invitation sets both, and must build its
    // StoredNames from the same caller.
    std::string caller = me, owner = me, tag = "t1";
    bool shared = true, committed = false;
    ShareParticipant::Permission publicPermission = ShareParticipant::Permission::none;
    std::vector<Participation> stored;
    std::vector<std::string> log;
};

// An invitation URL opens to the participants it names, or to anyone when the share is public;
// accepting it again, or as its owner, changes nothing.
TEST(ShareRecords, AnInvitationOpensToItsParticipantsOrToAnyoneWhenPublic) {
    using Permission = ShareParticipant::Permission;
    const std::string url = StoreTokens::shareURLPrefix + token;
    struct Case {
        const char* what;
        std::string caller;
        // By the cases below, 1 is pending, 2 accepted and 3 left; empty means the caller has no
        // entry. Only 2 makes accepting a no-op, so someone who left can join again.
        std::optional<int> acceptance;  // the caller's entry
        Permission publicPermission;
        int code;
        bool joins;
    };
    const Case cases[] = {
        {"invited, pending", "_bob", 1, Permission::none, allowed, true},
        {"invited, left before", "_bob", 3, Permission::none, allowed, true},
        {"invited, accepted already", "_bob", 2, Permission::none, allowed, false},
        {"not invited, private share", "_bob", std::nullopt, Permission::none, 10, false},
        {"not invited, public share", "_bob", std::nullopt, Permission::readOnly, allowed, true},
        {"the owner", ann, std::nullopt, Permission::none, allowed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryShares store;
        store.owner = ann;
        store.caller = c.caller;
        store.publicPermission = c.publicPermission;
        if (c.acceptance) store.stored.push_back({c.caller, *c.acceptance});
        const StoredNames names(c.caller);
        auto metadata = ShareRecords::fetchMetadata(url, names, store);
        // Reading the invitation is refused exactly where accepting it is, so someone not invited
        // to a private share learns nothing from its URL.
        EXPECT_EQ(metadata ? allowed : metadata.error().code, c.code == 10 ? 10 : allowed);
        auto accepted = ShareRecords::accept(url, names, store);
        EXPECT_EQ(accepted ? allowed : accepted.error().code, c.code);
        // Both calls ran on one store, so a single "join" also shows that fetching the metadata
        // did not join.
        EXPECT_EQ(store.log, c.joins ? std::vector<std::string>{"join"} : std::vector<std::string>{});
    }
    MemoryShares store;
    EXPECT_EQ(ShareRecords::accept("https://example.com/other", StoredNames(me), store).error().code, 12);
}

// The owner's save keeps the participants it names, in its order, and those left out lose the
// zone; a stale tag and the default zone change nothing.
TEST(ShareRecords, ASaveKeepsWhomItNamesAndTellsThoseWhoLoseTheZone) {
    MemoryShares store;
    // Bob has accepted and carol is still pending, which decides who can be told of a loss.
    store.stored = {{"_bob", 2}, {"_carol", 1}};
    Share request;
    request.recordID = RecordID(Share::zoneWideShareRecordName, ZoneID("Mine"));
    request.changeTag = "t1";
    ShareParticipant dave, carol;
    dave.userIdentity.emailAddress = "dave@example.com";
    carol.userIdentity.userRecordID = RecordID("_carol");
    // Dave is named by e-mail and has to be looked up, carol by user ID. Carol is listed twice and
    // must be stored once.
    request.participants = {dave, carol, carol};
    ASSERT_TRUE(ShareRecords::save(request, StoredNames(me), store));
    // Bob is not in the request: he is told of the loss and then removed. The named participants
    // follow with positions counted from 1 in the order of the request, the repeated carol taking
    // none, and the share itself is written last.
    EXPECT_EQ(store.log, (std::vector<std::string>{"lost by _bob", "remove _bob", "put _dave at 1", "put _carol at 2", "share"}))
        << "carol had not accepted: she loses nothing she had";
    EXPECT_TRUE(store.committed);

    // The list needs a single tuple type, so the elements of each entry must deduce alike. The
    // first case has a tag that differs from the store's "t1" and gives 14; the second has the
    // right tag but names the default zone and gives 12.
    for (auto [tag, zone, code] : {std::tuple("t0", "Mine", 14), std::tuple("t1", defaultZoneName, 12)}) {
        MemoryShares stale;
        request.changeTag = tag;
        request.recordID.zoneID = ZoneID(zone);
        auto saved = ShareRecords::save(request, StoredNames(me), stale);
        EXPECT_EQ(saved ? allowed : saved.error().code, code) << zone;
        // The request still names participants, so an empty log shows the refusal came before any
        // of them was written.
        EXPECT_TRUE(stale.log.empty());
        EXPECT_FALSE(stale.committed);
    }
}

// The owner's delete ends the share for everyone; a participant's leaves it.
TEST(ShareRecords, TheOwnerEndsAShareAParticipantLeavesIt) {
    MemoryShares mine;
    EXPECT_TRUE(ShareRecords::remove(DatabaseScope::privateScope, ZoneID("Mine"), mine));
    EXPECT_EQ(mine.log, std::vector<std::string>{"end"});
    MemoryShares theirs;
    // "Trip" is accepted read-only, and a look-up for writing would be refused with 10. Leaving a
    // share must therefore not ask for write permission.
    EXPECT_TRUE(ShareRecords::remove(DatabaseScope::sharedScope, ZoneID("Trip", ann), theirs));
    EXPECT_EQ(theirs.log, std::vector<std::string>{"leave"});
    MemoryShares publicDB;
    EXPECT_EQ(ShareRecords::remove(DatabaseScope::publicScope, ZoneID(), publicDB).error().code, 12);
}

// The directory keeps a given and a family name; the settings give one display name.
TEST(StoreRules, ADisplayNameSplitsAtItsLastSpace) {
    // "Mary Ann van Dijk" is cut before "Dijk", so everything up to there is the given name. With
    // no space the whole text is the given name and the family name stays empty.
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
    // A phone number alone is enough to make an entry count as filled, even with no name.
    EXPECT_FALSE(DirectoryEntry("", "", "+1 555 0100").empty());
}

}  // namespace
}  // namespace vt::cloud::test
