// SPDX-License-Identifier: GPL-3.0-or-later
// Zone-wide shares, written once and run against every back end: who sees and writes a
// shared zone is decided by the back end, whatever the client asks.
#include "BackendServers.h"
#include "ChildProcess.h"
#include "SyncEngineTestSupport.h"

#include "Cloud/Client/Container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace vt::cloud::test {
namespace {

// Participants reach Alice's zone through this scope, while Alice uses privateDB for the same
// zone. A check on what an invitee sees therefore pairs this scope with the zone ID that names
// Alice as owner.
constexpr auto sharedDB = DatabaseScope::sharedScope;
using Permission = ShareParticipant::Permission;
using Acceptance = ShareParticipant::AcceptanceStatus;

// Role and acceptance status keep their defaults here; the tests read them back from the share
// that the back end returns.
ShareParticipant invite(UserIdentity identity, Permission permission) {
    ShareParticipant p;
    p.userIdentity = std::move(identity);
    p.permission = permission;
    return p;
}

// Carries an address and no user record ID, so the back end has to resolve the person itself when
// the share is saved.
UserIdentity byEmail(const std::string& email) {
    UserIdentity identity;
    identity.emailAddress = email;
    return identity;
}

// The body of each typed test is compiled once per server type. Because the base class depends on
// that type, members have to be reached through `this->`.
template <class Server>
class ShareConformance : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and runs this first, so a share or record left
    // by one test is not in the fixture of the next. A fatal failure here skips the test body.
    void SetUp() override {
        alice = server.open("alice");
        bob = server.open("bob");
        carol = server.open("carol");
        dave = server.open("dave");
        // Fatal, because the next lines dereference alice.
        ASSERT_TRUE(alice && bob && carol && dave);
        ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
        aliceName = alice->userRecordID()->recordName;
        // The same zone has two IDs: Alice's own `zone` gives just the name, and this one adds her
        // user record name as owner. It can be built only after her back end is open, since the
        // name comes from there.
        shared = ZoneID(zone.zoneName, aliceName);
    }

    // Bob read-write by e-mail, Carol read-only by the user record name that alice's lookup
    // of her address gave, as the app invites.
    Share shareWithBobAndCarol() {
        // The order of the participants matters to the callers. Bob is added before Carol and the
        // saved share comes back with the owner in front, so the tests find Bob at index 1 and
        // Carol at index 2 or at the end.
        Share share;
        share.recordID = RecordID(Share::zoneWideShareRecordName, zone);
        share.title = "Trip";
        share.thumbnailImageData = Bytes{1, 2, 3};
        share.participants.push_back(invite(byEmail("bob@example.com"), Permission::readWrite));
        auto found = alice->lookUpIdentityByEmail("carol@example.com");
        // The streamed message is evaluated only when the check fails, so `error()` is not called
        // on a successful result. EXPECT is used because the fatal ASSERT macros cannot appear in
        // a function that returns a value.
        EXPECT_TRUE(found) << found.error().text();
        UserIdentity carolID;
        // Copies the record ID alone, leaving the address out, so that this invitation tests the
        // record name as the sole key.
        if (found) carolID.userRecordID = found->userRecordID;
        share.participants.push_back(invite(carolID, Permission::readOnly));
        auto saved = alice->saveShare(share);
        EXPECT_TRUE(saved) << saved.error().text();
        // After a failed save the caller gets an empty share and runs on; the failure has already
        // been recorded by the EXPECT above.
        return saved ? *saved : Share();
    }
    // Saving has to come first, since the URL used to accept comes from the saved share. The
    // returned copy was taken before the two acceptances, so it still shows Bob and Carol as they
    // stood then.
    Share sharedAndAccepted() {
        Share share = shareWithBobAndCarol();
        EXPECT_TRUE(bob->acceptShare(share.url));
        EXPECT_TRUE(carol->acceptShare(share.url));
        return share;
    }
    // Sends a single record as a request of its own. The outcome comes in two layers: `error` for
    // the request and one entry in `saveResults` for the record.
    ModifyResult saveIn(CloudBackend& backend, DatabaseScope scope, Record record) {
        ModifyRequest request;
        request.recordsToSave = {std::move(record)};
        return backend.modifyRecords(scope, request);
    }
    // Turns the first item's outcome into a number, 0 for success or else the error code. Save
    // results are looked at first, so a deletion is reported only when the request saved nothing.
    // The request must have held at least one item, because an empty pair of lists has no element
    // 0.
    static int itemCode(const ModifyResult& r) {
        if (!r.saveResults.empty()) return r.saveResults[0].result ? 0 : r.saveResults[0].result.error().code;
        return r.deleteResults[0].result ? 0 : r.deleteResults[0].result.error().code;
    }
    // Reads the zones gone since `token` and moves the token forward, so a deletion reported by
    // one call is not expected in the next. Tests first call it with an empty token and drop the
    // result to set a starting point. If the fetch fails, the token stays as it was.
    static std::vector<ZoneID> deletedZones(CloudBackend& backend, std::optional<ChangeToken>& token) {
        auto changes = backend.fetchDatabaseChanges(sharedDB, token);
        EXPECT_TRUE(changes);
        if (!changes) return {};
        token = changes->token;
        return changes->deletedZones;
    }

    // Declared before the back ends because members are destroyed in reverse order: the fixture
    // lets go of its back ends while the server still exists.
    Server server;
    std::shared_ptr<CloudBackend> alice, bob, carol, dave;
    ZoneID zone{"Trip"};
    std::string aliceName;
    ZoneID shared;
};

// Applies to every TYPED_TEST of this suite, including those in the second namespace block further
// down.
TYPED_TEST_SUITE(ShareConformance, ConformanceServers);

TYPED_TEST(ShareConformance, InviteesAcceptAndTheBackEndHoldsEachToTheirPermission) {
    Share share = this->shareWithBobAndCarol();
    // `regex_match` has to cover the whole string, so a URL with more or fewer than 32 lower-case
    // hex digits, or with anything after them, fails.
    EXPECT_TRUE(std::regex_match(share.url, std::regex("vantrel-share://s/[0-9a-f]{32}"))) << share.url;
    // Two people were sent and three come back, as the back end adds the owner at the front.
    // Fatal, because the next lines index the list.
    ASSERT_EQ(share.participants.size(), 3u);
    EXPECT_EQ(share.participants[0].role, ShareParticipant::Role::owner);
    // Bob was invited by address alone, so a record ID here shows that the back end resolved it.
    EXPECT_EQ(share.participants[1].userIdentity.userRecordID, this->bob->userRecordID().value());
    EXPECT_EQ(share.participants[1].acceptanceStatus, Acceptance::pending);
    EXPECT_EQ(share.participants[2].permission, Permission::readOnly);
    auto zoneRecord = this->alice->fetchZones(privateDB, {this->zone})[0].result;
    ASSERT_TRUE(zoneRecord);
    EXPECT_EQ(zoneRecord->share, share.recordID);

    // Metadata as Bob sees it, before accepting.
    auto metadata = this->bob->fetchShareMetadata(share.url);
    ASSERT_TRUE(metadata) << metadata.error().text();
    // The metadata already gives the zone ID with Alice as owner, the form Bob needs in his shared
    // database.
    EXPECT_EQ(metadata->zoneID, this->shared);
    EXPECT_EQ(metadata->ownerIdentity.emailAddress, "alice@example.com");
    EXPECT_EQ(metadata->ownerIdentity.givenName, "alice");
    EXPECT_EQ(metadata->share.title, "Trip");
    ASSERT_TRUE(metadata->participant);
    EXPECT_EQ(metadata->participant->acceptanceStatus, Acceptance::pending);
    // Nothing shows before acceptance.
    EXPECT_EQ(this->bob->fetchZones(sharedDB, {this->shared})[0].result.error().code, 26);

    // The starting point is taken before Bob accepts, so that the fetch after it covers just what
    // acceptance brought.
    std::optional<ChangeToken> bobToken;
    (void)this->deletedZones(*this->bob, bobToken);
    auto accepted = this->bob->acceptShare(share.url);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->participant->acceptanceStatus, Acceptance::accepted);
    EXPECT_TRUE(this->bob->acceptShare(share.url));  // again: harmless
    // A fragment is no part of the invitation.
    ASSERT_TRUE(this->carol->acceptShare(share.url + "#~development"));
    // Calls the back end directly because the helper returns deletions, and here the changed zones
    // count. The zone is expected once although Bob accepted twice.
    auto changes = this->bob->fetchDatabaseChanges(sharedDB, bobToken);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->changedZones, std::vector<ZoneID>{this->shared});
    auto zones = this->bob->fetchAllZones(sharedDB);
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->size(), 1u);
    EXPECT_EQ(zones->at(0).zoneID, this->shared);

    // Bob writes into Alice's zone; Alice sees him as its last writer.
    Record r("VTAsset", RecordID("from-bob", this->shared));
    r.set("title", std::string("bob's"));
    auto bobSave = this->saveIn(*this->bob, sharedDB, r);
    // This covers the request as a whole; that the record itself was stored is shown by Alice's
    // fetch below, made under her own form of the zone ID.
    ASSERT_FALSE(bobSave.error) << bobSave.error->text();
    auto seen = this->alice->fetchRecords(privateDB, {RecordID("from-bob", this->zone)}, std::nullopt)[0].result;
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->lastModifiedUserRecordID(), this->bob->userRecordID().value());

    // Carol reads but may neither save nor delete.
    EXPECT_TRUE(this->carol->fetchRecords(sharedDB, {RecordID("from-bob", this->shared)}, std::nullopt)[0].result);
    Record mine("VTAsset", RecordID("from-carol", this->shared));
    // Carol can see the zone and gets 10. Dave sends the very same record further down and gets
    // 26, because for him the zone does not show at all.
    EXPECT_EQ(this->itemCode(this->saveIn(*this->carol, sharedDB, mine)), 10);
    ModifyRequest del;
    // With no records to save, `itemCode` reads the result of the deletion.
    del.recordIDsToDelete = {RecordID("from-bob", this->shared)};
    EXPECT_EQ(this->itemCode(this->carol->modifyRecords(sharedDB, del)), 10);

    // Only the owner changes the share.
    Share changed = *this->bob->fetchShare(sharedDB, this->shared);
    // Bob edits a copy he has just fetched, so its change tag is current and the refusal comes
    // from who is saving, not from a stale tag.
    changed.title = "Mine now";
    auto bobShareSave = this->bob->saveShare(changed);
    ASSERT_FALSE(bobShareSave);
    EXPECT_EQ(bobShareSave.error().code, 10);

    // Dave has the URL but no invitation.
    EXPECT_EQ(this->dave->fetchShareMetadata(share.url).error().code, 10);
    EXPECT_EQ(this->dave->acceptShare(share.url).error().code, 10);
    // The same code that Bob got before he accepted: fetching records, fetching changes and saving
    // all treat the zone as not there for Dave.
    EXPECT_EQ(this->dave->fetchRecords(sharedDB, {RecordID("from-bob", this->shared)}, std::nullopt)[0].result.error().code, 26);
    EXPECT_EQ(this->dave->fetchZoneChanges(sharedDB, this->shared, std::nullopt).error().code, 26);
    EXPECT_TRUE(this->dave->fetchAllZones(sharedDB)->empty());
    EXPECT_EQ(this->itemCode(this->saveIn(*this->dave, sharedDB, mine)), 26);
    // Nor does a guessed URL open anything.
    EXPECT_EQ(this->dave->acceptShare("vantrel-share://s/00000000000000000000000000000000").error().code, 11);
    EXPECT_FALSE(this->dave->acceptShare("vantrel-share://s/../../etc"));
}

TYPED_TEST(ShareConformance, ParticipantsLeaveOrAreRemovedAndLoseTheZone) {
    Share share = this->sharedAndAccepted();
    // Separate tokens, since each user's database has its own run of changes.
    std::optional<ChangeToken> bobToken, carolToken;
    (void)this->deletedZones(*this->bob, bobToken);
    (void)this->deletedZones(*this->carol, carolToken);

    // The owner removes Carol.
    std::erase_if(share.participants, [&](const ShareParticipant& p) {
        // Compares record IDs, which works because the share returned by the save has them filled
        // in, however the person was invited.
        return p.userIdentity.userRecordID == this->carol->userRecordID().value();
    });
    // Removal is done by saving the list without her. This copy is older than both acceptances, so
    // the test also expects that accepting neither outdates the owner's copy nor lets this save
    // undo Bob's acceptance.
    auto saved = this->alice->saveShare(share);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->participants.size(), 2u);
    EXPECT_EQ(this->deletedZones(*this->carol, carolToken), std::vector<ZoneID>{this->shared});
    EXPECT_EQ(this->carol->fetchZoneChanges(sharedDB, this->shared, std::nullopt).error().code, 26);
    // Carol's removal must not look like a deletion to Bob. The call also moves his token on, so
    // the deletion found below can come only from his own leaving.
    EXPECT_TRUE(this->deletedZones(*this->bob, bobToken).empty());

    // Bob deletes the share through his shared database: he leaves, the share stays.
    ASSERT_TRUE(this->bob->deleteShareOf(sharedDB, this->shared));
    EXPECT_EQ(this->deletedZones(*this->bob, bobToken), std::vector<ZoneID>{this->shared});
    EXPECT_TRUE(this->bob->fetchAllZones(sharedDB)->empty());
    auto remaining = this->alice->fetchShare(privateDB, this->zone);
    ASSERT_TRUE(remaining);
    // Still two, the owner and Bob: someone who leaves stays listed as removed, whereas Carol,
    // taken off by the owner, has no entry left.
    ASSERT_EQ(remaining->participants.size(), 2u);
    EXPECT_EQ(remaining->participants[1].acceptanceStatus, Acceptance::removed);
}

TYPED_TEST(ShareConformance, EndingTheShareOrDeletingTheZoneTakesItFromEveryone) {
    Share share = this->sharedAndAccepted();
    std::optional<ChangeToken> bobToken;
    (void)this->deletedZones(*this->bob, bobToken);
    // The same call that let Bob leave in the test above ends the share for everyone when the
    // owner makes it on her private database.
    ASSERT_TRUE(this->alice->deleteShareOf(privateDB, this->zone));
    EXPECT_EQ(this->deletedZones(*this->bob, bobToken), std::vector<ZoneID>{this->shared});
    EXPECT_EQ(this->bob->acceptShare(share.url).error().code, 11);
    EXPECT_FALSE(this->alice->fetchZones(privateDB, {this->zone})[0].result->share);

    // Shared again, then the zone goes: its share goes with it.
    Share again = this->sharedAndAccepted();
    // A new share gets a new URL, so invitations to the ended one do not come back to life.
    EXPECT_NE(again.url, share.url);
    // Taken after the second acceptance, so the ending of the first share is not counted again.
    std::optional<ChangeToken> carolToken;
    (void)this->deletedZones(*this->carol, carolToken);
    ASSERT_TRUE(this->alice->deleteZones(privateDB, {this->zone})[0].result);
    EXPECT_EQ(this->deletedZones(*this->carol, carolToken), std::vector<ZoneID>{this->shared});
    EXPECT_EQ(this->carol->fetchShareMetadata(again.url).error().code, 11);
    // A zone created anew under the old name must start unshared; a share left behind by the
    // deletion would show up in the next check.
    ASSERT_TRUE(this->alice->saveZones(privateDB, {RecordZone{this->zone}})[0].result);
    EXPECT_EQ(this->alice->fetchShare(privateDB, this->zone).error().code, 11);
}

TYPED_TEST(ShareConformance, ShareSavesKeepTheChangeTagAndTheDirectory) {
    Share share = this->shareWithBobAndCarol();
    // `first` and `stale` are both copies of `share` and carry the same change tag. Saving `first`
    // replaces that tag on the server, so `stale`, sent second, no longer matches and is refused
    // with 14.
    Share first = share;
    first.title = "First";
    auto newer = this->alice->saveShare(first);
    ASSERT_TRUE(newer);
    EXPECT_NE(newer->changeTag, share.changeTag);
    EXPECT_EQ(newer->url, share.url);
    Share stale = share;
    stale.title = "Stale";
    auto refused = this->alice->saveShare(stale);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 14);
    // The refused save must leave nothing behind, so the title is still the one from the accepted
    // save.
    EXPECT_EQ(this->alice->fetchShare(privateDB, this->zone)->title, "First");

    // Unknown people and shares are refused, not guessed.
    Share stranger = *newer;
    // Built on `newer`, whose tag is current, so the unknown address is the one thing that can
    // cause the refusal.
    stranger.participants.push_back(invite(byEmail("nobody@example.com"), Permission::readOnly));
    EXPECT_EQ(this->alice->saveShare(stranger).error().code, 11);
    Share other;
    other.recordID = RecordID(Share::zoneWideShareRecordName, ZoneID("Missing"));
    EXPECT_EQ(this->alice->saveShare(other).error().code, 26);

    // Letter case in an address makes no difference to the lookup.
    auto found = this->alice->lookUpIdentityByEmail("BOB@example.com");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->userRecordID, this->bob->userRecordID().value());
    EXPECT_EQ(found->familyName, "Tester");
    // By record name: a fellow participant, and someone found by an exact address before.
    auto byName = this->bob->lookUpIdentityByRecordID(this->carol->userRecordID().value());
    ASSERT_TRUE(byName) << byName.error().text();
    EXPECT_EQ(byName->emailAddress, "carol@example.com");
    // Dave is in no share with Carol, so this lookup by address has to come first; it is what
    // entitles him to the lookup by record name that follows.
    ASSERT_TRUE(this->dave->lookUpIdentityByEmail("carol@example.com"));
    byName = this->dave->lookUpIdentityByRecordID(this->carol->userRecordID().value());
    ASSERT_TRUE(byName) << byName.error().text();
    EXPECT_EQ(byName->emailAddress, "carol@example.com");
    EXPECT_EQ(this->alice->lookUpIdentityByEmail("nobody@example.com").error().code, 11);
}

TYPED_TEST(ShareConformance, TheDirectoryFindsPeopleByPhoneNumberAndTheyCanBeInvited) {
    // The number is registered with spaces and a hyphen, a spelling that none of the lookups below
    // repeats.
    auto erin = this->server.open("erin", Environment::development, "+39 333 123-4567");
    ASSERT_TRUE(erin);
    // However the number is written, it is the same number.
    for (const char* typed : {"+39 333 123 4567", "+393331234567", "+39 (333) 123.4567"}) {
        auto found = this->alice->lookUpIdentityByPhoneNumber(typed);
        ASSERT_TRUE(found) << typed << ": " << found.error().text();
        EXPECT_EQ(found->userRecordID, erin->userRecordID().value());
        // The identity carries one normal form, the plus sign and the digits. "+39 (333) 123.4567"
        // loses its space, brackets and dot and becomes "+393331234567".
        EXPECT_EQ(found->phoneNumber, "+393331234567");
        EXPECT_EQ(found->givenName, "erin");
        EXPECT_EQ(found->familyName, "Tester");
    }
    // Another number, the number without its country code, and text that is no number.
    EXPECT_EQ(this->alice->lookUpIdentityByPhoneNumber("+39 333 123 4568").error().code, 11);
    // No country code is assumed. This text is a well-formed number that matches nobody and gives
    // 11, while text with a letter in it, or with no digits, gives 12.
    EXPECT_EQ(this->alice->lookUpIdentityByPhoneNumber("333 123 4567").error().code, 11);
    EXPECT_EQ(this->alice->lookUpIdentityByPhoneNumber("333 12x 4567").error().code, 12);
    EXPECT_EQ(this->alice->lookUpIdentityByPhoneNumber("   ").error().code, 12);
    // Users without a number are not found by an empty one either.
    EXPECT_EQ(this->alice->lookUpIdentityByPhoneNumber("").error().code, 12);

    // The identity found is enough to invite the person.
    auto found = this->alice->lookUpIdentityByPhoneNumber("+39 333 123 4567");
    ASSERT_TRUE(found);
    // Built by hand, because `shareWithBobAndCarol` would invite by address and record name, and
    // this test needs the phone lookup to supply the identity.
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, this->zone);
    share.participants.push_back(invite(*found, Permission::readOnly));
    auto saved = this->alice->saveShare(share);
    ASSERT_TRUE(saved) << saved.error().text();
    auto accepted = erin->acceptShare(saved->url);
    ASSERT_TRUE(accepted) << accepted.error().text();
    ASSERT_TRUE(accepted->participant);
    EXPECT_EQ(accepted->participant->permission, Permission::readOnly);
    EXPECT_EQ(accepted->participant->userIdentity.phoneNumber, "+393331234567");
}

TYPED_TEST(ShareConformance, APublicShareLetsAnyoneWithItsURLJoinAtItsPermission) {
    Share share = this->shareWithBobAndCarol();
    // Works on the saved share, which has the current tag, so this is an update of the same share.
    share.publicPermission = Permission::readOnly;
    auto saved = this->alice->saveShare(share);
    ASSERT_TRUE(saved);
    auto joined = this->dave->acceptShare(saved->url);
    ASSERT_TRUE(joined) << joined.error().text();
    ASSERT_TRUE(joined->participant);
    // Dave had no entry in the share. Accepting gives him one, with the public role and the
    // permission set on the share as a whole.
    EXPECT_EQ(joined->participant->role, ShareParticipant::Role::publicUser);
    EXPECT_EQ(joined->participant->permission, Permission::readOnly);
    EXPECT_TRUE(this->dave->fetchZoneChanges(sharedDB, this->shared, std::nullopt));
    Record r("VTAsset", RecordID("from-dave", this->shared));
    // He gets 10 as Carol does, not 26: joining made the zone visible to him but left it
    // read-only.
    EXPECT_EQ(this->itemCode(this->saveIn(*this->dave, sharedDB, r)), 10);
}

TYPED_TEST(ShareConformance, ARemovedParticipantsEngineGetsTheZoneDeletion) {
    Share invitation = this->shareWithBobAndCarol();
    // The container wraps Carol's own back end, so the engine below acts as Carol while Alice
    // keeps working through hers.
    auto container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, this->carol);
    ASSERT_TRUE(Container::isShareInvitationURL(invitation.url));
    auto accepted = container->acceptShareBlocking(invitation.url);
    ASSERT_TRUE(accepted) << accepted.error().text();
    EXPECT_EQ(accepted->zoneID, this->shared);
    EXPECT_EQ(container->sharedCloudDatabase()->fetchShareBlocking(this->shared)->url, invitation.url);
    auto delegate = std::make_shared<RecordingDelegate>();
    SyncEngine::Configuration configuration;
    configuration.database = container->sharedCloudDatabase();
    configuration.delegate = delegate;
    // With automatic syncing off, the engine fetches when the test calls `fetchChanges`, so the
    // recorded events can be matched to that call.
    configuration.automaticallySync = false;
    auto engine = SyncEngine::create(configuration);

    Record r("VTAsset", RecordID("from-alice", this->zone));
    r.set("title", std::string("hello"));
    ASSERT_FALSE(this->saveIn(*this->alice, privateDB, r).error);
    ASSERT_TRUE(engine->fetchChanges());
    auto fetched = delegate->template all<sync_event::FetchedRecordZoneChanges>();
    ASSERT_FALSE(fetched.empty());
    // Alice saved the record under her own zone ID; Carol's engine has to report it under the ID
    // that names Alice as owner.
    EXPECT_EQ(fetched.back().modifications.at(0).recordID(), RecordID("from-alice", this->shared));

    // Fetched afresh, so the edit starts from the share as stored. The next step depends on Carol
    // still being last in the list.
    Share share = *this->alice->fetchShare(privateDB, this->zone);
    share.participants.pop_back();  // Carol, the last one
    ASSERT_TRUE(this->alice->saveShare(share));
    // Drops the events of the first fetch, so that the counts below cover the second one alone.
    delegate->clear();
    ASSERT_TRUE(engine->fetchChanges());
    auto database = delegate->template all<sync_event::FetchedDatabaseChanges>();
    ASSERT_EQ(database.size(), 1u);
    ASSERT_EQ(database[0].deletions.size(), 1u);
    EXPECT_EQ(database[0].deletions[0].zoneID, this->shared);
    // The zone still exists for Alice, yet to a removed participant its loss is reported as a
    // deletion.
    EXPECT_EQ(database[0].deletions[0].reason, ZoneDeletionReason::deleted);
}

}  // namespace
}  // namespace vt::cloud::test

namespace vt::cloud::test {
namespace {

// Two users, each in a helper process of their own with an engine, on one account folder.
TYPED_TEST(ShareConformance, TwoUsersInTwoProcessesExchangeRecordsThroughTheirEngines) {
    // Bob does not accept here: his helper process is handed the URL instead.
    Share share = this->shareWithBobAndCarol();
    // Declared before the two processes so that it is destroyed after them; the folders outlive
    // the helpers that use them.
    vt::test::TempDir homes;
    // Starts one helper with the arguments in a fixed order: program, mode, the server's own
    // arguments for that user, zone name, URL. Alice owns the zone and passes "-" in place of a
    // URL. Each user gets a separate home with its own data, cache and config folders, so the two
    // engines do not share local files.
    auto helper = [&](const std::string& user, const std::string& url) {
        std::vector<std::string> arguments{VT_CLOUD_TEST_HELPER, "share-engine"};
        for (const auto& arg : this->server.helperArguments(user)) arguments.push_back(arg);
        arguments.push_back(this->zone.zoneName);
        arguments.push_back(url);
        const auto home = homes.path() / user;
        return std::make_unique<ChildProcess>(
            arguments, std::map<std::string, std::string>{{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
                                                          {"XDG_CACHE_HOME", (home / "cache").string()},
                                                          {"XDG_CONFIG_HOME", (home / "config").string()}});
    };
    auto owner = helper("alice", "-");
    auto guest = helper("bob", share.url);
    // Both helpers must report ready before the first command is sent.
    ASSERT_EQ(owner->readLine(), "ready");
    ASSERT_EQ(guest->readLine(), "ready");
    // Reads past lines that do not start with the prefix, so other output in between does no harm.
    // An empty line ends the wait as a failure. Lines skipped are gone, so waits have to follow
    // the order in which output is expected.
    auto waitFor = [](ChildProcess& process, const std::string& prefix) {
        for (std::string line = process.readLine(); !line.empty(); line = process.readLine())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    owner->writeLine("save from-alice hello");
    EXPECT_TRUE(waitFor(*guest, "fetched from-alice VTAsset"));
    guest->writeLine("save from-bob hi");
    EXPECT_TRUE(waitFor(*owner, "fetched from-bob VTAsset"));
    // Both are told to quit before either is waited for, so neither shutdown is held up by the
    // other.
    owner->writeLine("quit");
    guest->writeLine("quit");
    EXPECT_EQ(owner->wait(), 0);
    EXPECT_EQ(guest->wait(), 0);
    // Reads through the back end in this process, which shows that Bob's record was really stored
    // in Alice's zone and under his name.
    auto written = this->alice->fetchRecords(privateDB, {RecordID("from-bob", this->zone)}, std::nullopt)[0].result;
    ASSERT_TRUE(written);
    EXPECT_EQ(written->lastModifiedUserRecordID(), this->bob->userRecordID().value());
}

// The owner deletes the zone while a participant's engine runs in another process: the
// participant's engine reports the zone gone by itself.
TYPED_TEST(ShareConformance, AParticipantsEngineInAnotherProcessHearsThatTheZoneWasDeleted) {
    Share share = this->shareWithBobAndCarol();
    vt::test::TempDir home;
    std::vector<std::string> arguments{VT_CLOUD_TEST_HELPER, "share-engine"};
    for (const auto& arg : this->server.helperArguments("bob")) arguments.push_back(arg);
    arguments.push_back(this->zone.zoneName);
    arguments.push_back(share.url);
    ChildProcess guest(arguments, {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "data").string()},
                                   {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                                   {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    ASSERT_EQ(guest.readLine(), "ready");
    // Consumes lines up to and including the match; an empty line means the output has ended
    // without one.
    auto waitFor = [&](const std::string& prefix) {
        for (std::string line = guest.readLine(); !line.empty(); line = guest.readLine())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    Record r("VTAsset", RecordID("from-alice", this->zone));
    r.set("title", std::string("hello"));
    ASSERT_FALSE(this->saveIn(*this->alice, privateDB, r).error);
    // The guest must have seen the zone with a record in it before the deletion, otherwise the
    // report below would not show the loss of a zone it knew.
    ASSERT_TRUE(waitFor("fetched from-alice"));
    ASSERT_TRUE(this->alice->deleteZones(privateDB, {this->zone})[0].result);
    // No command goes to the guest between the deletion and this line, so the report has to come
    // from the engine's own syncing.
    EXPECT_TRUE(waitFor("zone-gone " + this->zone.zoneName));
    guest.writeLine("quit");
    EXPECT_EQ(guest.wait(), 0);
}

}  // namespace
}  // namespace vt::cloud::test
