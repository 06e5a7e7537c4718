// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every back end keeps, written once and run against each back end unchanged.
#include "BackendServers.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Backend/RequestLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vt::cloud::test {
namespace {


// Fixture shared by all the tests below, instantiated once for each server type in
// ConformanceServers. A test starts with a server of its own, the user alice connected to it and
// one zone in her private database; the helpers build records and send them through whichever back
// end they are given. Server has to provide open(), which connects a user by name and optionally
// by environment, and root(), the directory in which some tests create files.
template <class Server>
class BackendConformance : public ::testing::Test {
protected:
    // The zone has to exist before any test runs, since a record saved into a missing zone fails
    // with 26. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        alice = server.open("alice");
        ASSERT_TRUE(alice);
        ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
    }

    // Builds a local record and sends nothing. It has no change tag yet, so under the default
    // policy it can be saved as a new record, while an existing one has to be edited from a copy
    // the server returned.
    Record photo(const std::string& name, const std::string& title = "t") {
        Record r("VTAsset", RecordID(name, zone));
        r.set("title", title);
        return r;
    }
    // Returns the whole result, with the error of the request and one result per record in the
    // order given, for tests that examine failures. It takes the back end as an argument so that a
    // fault-injecting wrapper can stand in for alice.
    ModifyResult save(CloudBackend& backend, std::vector<Record> records, SavePolicy policy = SavePolicy::ifServerRecordUnchanged,
                      bool atomically = true) {
        ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = policy;
        request.atomically = atomically;
        return backend.modifyRecords(privateDB, request);
    }
    // For saves that must succeed. The returned record is the server's copy with its new change
    // tag, and the next edit has to start from that copy to avoid a conflict.
    Record saved(CloudBackend& backend, Record record, SavePolicy policy = SavePolicy::ifServerRecordUnchanged) {
        auto result = save(backend, {std::move(record)}, policy);
        // The message is evaluated only if the check fails, and then an error is present to read.
        // EXPECT is used because ASSERT cannot leave a function that returns a value; after a
        // failure the caller gets an empty record.
        EXPECT_FALSE(result.error) << result.error->text();
        EXPECT_TRUE(result.saveResults.at(0).result);
        return result.saveResults.at(0).result ? result.saveResults.at(0).result.value() : Record();
    }
    // Folds every error into nullopt, which is enough to ask whether a record exists. Tests that
    // care about the code, such as 11 against 26, call fetchRecords themselves. The nullopt
    // argument asks for all keys.
    std::optional<Record> fetch(CloudBackend& backend, const RecordID& id) {
        auto results = backend.fetchRecords(privateDB, {id}, std::nullopt);
        if (!results.at(0).result) return std::nullopt;
        return results.at(0).result.value();
    }

    // Declared before alice, so it is destroyed after her connection to it.
    Server server;
    std::shared_ptr<CloudBackend> alice;
    ZoneID zone{"VantrelLibrary"};
};

// Inside the typed tests the fixture is a dependent base class, which is why its members need
// this-> and calls of get need the template keyword.
TYPED_TEST_SUITE(BackendConformance, ConformanceServers);

// Saves a record, edits the returned copy and saves again. The tag must change with the second
// save while the creation date stays, and a fresh fetch must agree with what the save returned.
TYPED_TEST(BackendConformance, EverySaveGivesANewChangeTagAndStampsTheWriter) {
    Record first = this->saved(*this->alice, this->photo("p1"));
    ASSERT_FALSE(first.recordChangeTag().empty());
    Record changed = first;
    changed.set("title", std::string("second"));
    Record second = this->saved(*this->alice, changed);
    EXPECT_NE(second.recordChangeTag(), first.recordChangeTag());
    EXPECT_EQ(second.creationDate(), first.creationDate());
    auto me = this->alice->userRecordID();
    ASSERT_TRUE(me);
    EXPECT_EQ(second.lastModifiedUserRecordID(), *me);
    EXPECT_EQ(second.creatorUserRecordID(), *me);

    auto fetched = this->fetch(*this->alice, first.recordID());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->recordChangeTag(), second.recordChangeTag());
    EXPECT_EQ(*fetched->template get<std::string>("title"), "second");
    // Changed keys track local edits only. If a fetched record started with some, a save with the
    // changedKeys policy would write back fields nobody touched.
    EXPECT_TRUE(fetched->changedKeys().empty());
}

TYPED_TEST(BackendConformance, AStaleTagFailsWith14CarryingTheServerRecord) {
    // Two copies are edited from the same base. Saving the first moves the server's tag on, so the
    // second still carries the old one and must be turned away.
    Record base = this->saved(*this->alice, this->photo("p1", "base"));
    Record newer = base;
    newer.set("title", std::string("newer"));
    Record current = this->saved(*this->alice, newer);
    Record stale = base;
    stale.set("title", std::string("stale"));

    auto result = this->save(*this->alice, {stale});
    ASSERT_TRUE(result.saveResults[0].result.ok() == false);
    const CloudError& error = result.saveResults[0].result.error();
    EXPECT_EQ(error.code, 14);
    // The server's record travels with the error, so the caller can merge and try again without
    // another fetch.
    ASSERT_TRUE(error.serverRecord);
    EXPECT_EQ(error.serverRecord->recordChangeTag(), current.recordChangeTag());
    EXPECT_EQ(*error.serverRecord->template get<std::string>("title"), "newer");
    ASSERT_TRUE(result.error);
    // The request as a whole fails with 2, which wraps the failures of single records; these are
    // found by record name in partialErrors.
    EXPECT_EQ(result.error->code, 2);
    EXPECT_EQ(result.error->partialErrors.at("p1").code, 14);
}

TYPED_TEST(BackendConformance, SavePoliciesDecideWhatAStaleRecordDoes) {
    Record base = this->photo("p1", "base");
    base.set("rating", std::int64_t(3));
    base = this->saved(*this->alice, base);
    // This save adds a label and moves the tag on, so base is stale for both policies tried below.
    Record other = base;
    other.set("label", std::string("red"));
    (void)this->saved(*this->alice, other);

    // changedKeys: only the keys this copy changed are written; the server's others stay.
    Record merged = base;
    // The title is the one key changed since base was returned. The stale tag does not matter
    // under this policy, and the server ends with the new title, the label from the other copy and
    // the rating of 3.
    merged.set("title", std::string("merged"));
    Record afterMerge = this->saved(*this->alice, merged, SavePolicy::changedKeys);
    auto m = this->fetch(*this->alice, base.recordID());
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->template get<std::string>("title"), "merged");
    EXPECT_EQ(*m->template get<std::string>("label"), "red");
    EXPECT_EQ(*m->template get<std::int64_t>("rating"), 3);

    // allKeys: the copy overwrites the server record whatever its tag.
    Record overwrite("VTAsset", base.recordID());
    overwrite.set("title", std::string("only"));
    Record afterOverwrite = this->saved(*this->alice, overwrite, SavePolicy::allKeys);
    EXPECT_NE(afterOverwrite.recordChangeTag(), afterMerge.recordChangeTag());
    auto o = this->fetch(*this->alice, base.recordID());
    ASSERT_TRUE(o);
    // The overwriting copy was built with a title and nothing else, so label and rating are gone
    // from the server: the fields are replaced, not merged.
    EXPECT_EQ(o->fields().size(), 1u);
    EXPECT_EQ(*o->template get<std::string>("title"), "only");
}

TYPED_TEST(BackendConformance, AMissingZoneIs26AndAMissingRecordIs11PerID) {
    Record lost("VTAsset", RecordID("p1", ZoneID("NoSuchZone")));
    auto result = this->save(*this->alice, {lost});
    ASSERT_FALSE(result.saveResults[0].result);
    EXPECT_EQ(result.saveResults[0].result.error().code, 26);

    Record kept = this->photo("kept");
    kept.set("rating", std::int64_t(5));
    (void)this->saved(*this->alice, kept);
    // One call with three IDs gives three results in the order asked, and each fails or succeeds
    // on its own. A missing zone is reported as 26 even though the record is missing too.
    auto fetched = this->alice->fetchRecords(
        privateDB, {RecordID("kept", this->zone), RecordID("gone", this->zone), RecordID("x", ZoneID("NoSuchZone"))},
        std::vector<std::string>{"rating"});
    ASSERT_EQ(fetched.size(), 3u);
    ASSERT_TRUE(fetched[0].result);
    // The title is stored as well but was not asked for. A copy fetched this way is partial, so a
    // missing field does not mean that the server has none.
    EXPECT_EQ(fetched[0].result->fields().size(), 1u) << "only the desired keys";
    EXPECT_EQ(*fetched[0].result->template get<std::int64_t>("rating"), 5);
    EXPECT_EQ(fetched[1].result.error().code, 11);
    EXPECT_EQ(fetched[2].result.error().code, 26);
}

TYPED_TEST(BackendConformance, AnAtomicBatchFailsWholeWith2And22ForTheOthers) {
    // The middle record goes to a zone that does not exist, while its neighbours would succeed on
    // their own. That shows whether one failure holds back records both before and after it.
    std::vector<Record> batch{this->photo("a"), Record("VTAsset", RecordID("b", ZoneID("NoSuchZone"))), this->photo("c")};
    auto atomic = this->save(*this->alice, batch, SavePolicy::ifServerRecordUnchanged, true);
    ASSERT_TRUE(atomic.error);
    EXPECT_EQ(atomic.error->code, 2);
    // 22 marks a record that was refused only because the batch failed; the record at fault keeps
    // its own code, 26. The fetches below confirm that nothing was stored, not even the record
    // ahead of the bad one.
    EXPECT_EQ(atomic.saveResults[0].result.error().code, 22);
    EXPECT_EQ(atomic.saveResults[1].result.error().code, 26);
    EXPECT_EQ(atomic.saveResults[2].result.error().code, 22);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("a", this->zone)));
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("c", this->zone)));

    // The same batch can be sent again because the atomic attempt left nothing behind. Now a and c
    // are stored and b is the one partial error, though the request still reports 2.
    auto loose = this->save(*this->alice, batch, SavePolicy::ifServerRecordUnchanged, false);
    ASSERT_TRUE(loose.error);
    EXPECT_EQ(loose.error->code, 2);
    EXPECT_EQ(loose.error->partialErrors.size(), 1u);
    EXPECT_TRUE(loose.saveResults[0].result);
    EXPECT_TRUE(loose.saveResults[2].result);
    EXPECT_TRUE(this->fetch(*this->alice, RecordID("c", this->zone)));
}

TYPED_TEST(BackendConformance, ZonesAreCreatedOnlyInThePrivateDatabase) {
    ZoneID mine("Mine");
    auto created = this->alice->saveZones(DatabaseScope::sharedScope, {RecordZone{mine}});
    ASSERT_FALSE(created[0].result);
    EXPECT_EQ(created[0].result.error().code, 12);
    auto shared = this->alice->fetchAllZones(DatabaseScope::sharedScope);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->empty());

    auto zones = this->alice->fetchAllZones(privateDB);
    ASSERT_TRUE(zones);
    std::set<std::string> names;
    for (const auto& z : *zones) names.insert(z.zoneID.zoneName);
    // The default zone is listed although the test never created it; the other is the one from
    // SetUp.
    EXPECT_EQ(names, (std::set<std::string>{defaultZoneName, "VantrelLibrary"}));

    // Deletes are judged zone by zone: the existing one goes although its neighbour in the same
    // call fails with 26.
    auto deleted = this->alice->deleteZones(privateDB, {this->zone, ZoneID("NoSuchZone")});
    EXPECT_TRUE(deleted[0].result);
    EXPECT_EQ(deleted[1].result.error().code, 26);
    EXPECT_EQ(this->alice->fetchZones(privateDB, {this->zone})[0].result.error().code, 26);
}

TYPED_TEST(BackendConformance, AQueryPagesByAtMost200WithACursor) {
    // Three batches of 150 make 450 records, which fill two pages of 200 and one of 50. Parity
    // alternates within each batch, so 75 in each are odd.
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<Record> records;
        for (int i = 0; i < 150; ++i) {
            Record r = this->photo("p" + std::to_string(batch * 150 + i));
            r.set("parity", std::int64_t(i % 2));
            records.push_back(r);
        }
        ASSERT_FALSE(this->save(*this->alice, records).error);
    }
    (void)this->saved(*this->alice, Record("VTFolder", RecordID("f1", this->zone)));

    Query query;
    query.recordType = "VTAsset";
    query.zoneID = this->zone;
    query.resultsLimit = 500;  // more than a page: the page size wins
    std::vector<std::size_t> pages;
    std::set<std::string> seen;
    auto page = this->alice->query(privateDB, query, std::nullopt);
    // Bounds the loop in case a back end keeps returning a cursor; the page sizes checked
    // afterwards would then not match. Leaving at a missing cursor is the normal end.
    for (int guard = 0; guard < 10; ++guard) {
        ASSERT_TRUE(page) << page.error().text();
        pages.push_back(page->records.size());
        for (const auto& r : page->records) seen.insert(r.recordID().recordName);
        if (!page->cursor) break;
        page = this->alice->query(privateDB, query, page->cursor);
    }
    EXPECT_EQ(pages, (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_EQ(seen.size(), 450u);

    // The filter must hold on later pages too, so the same query goes along with each cursor. 3
    // times 75 gives 225 matches, more than one page, and each is checked for its parity.
    query.equals = std::make_pair(std::string("parity"), FieldValue(std::int64_t(1)));
    std::size_t odd = 0;
    auto filtered = this->alice->query(privateDB, query, std::nullopt);
    for (int guard = 0; guard < 10 && filtered; ++guard) {
        for (const auto& r : filtered->records) EXPECT_EQ(*r.template get<std::int64_t>("parity"), 1);
        odd += filtered->records.size();
        if (!filtered->cursor) break;
        filtered = this->alice->query(privateDB, query, filtered->cursor);
    }
    EXPECT_EQ(odd, 225u);
}

TYPED_TEST(BackendConformance, ChangeTokensGiveExactlyTheLaterChanges) {
    (void)this->saved(*this->alice, this->photo("a"));
    Record b = this->saved(*this->alice, this->photo("b"));
    // Without a token the changes start from the beginning, so both records saved so far are
    // listed. The token returned marks this point for the next call.
    auto first = this->alice->fetchZoneChanges(privateDB, this->zone, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changed.size(), 2u);
    auto dbFirst = this->alice->fetchDatabaseChanges(privateDB, std::nullopt);
    ASSERT_TRUE(dbFirst);
    // Looks for the zone instead of comparing the whole list, so the first answer may name other
    // zones as well.
    EXPECT_NE(std::find(dbFirst->changedZones.begin(), dbFirst->changedZones.end(), this->zone), dbFirst->changedZones.end());

    // After the token one record is changed, one is created and one is deleted. The next call must
    // report these three and leave out the earlier saves.
    b.set("title", std::string("changed"));
    (void)this->saved(*this->alice, b);
    (void)this->saved(*this->alice, this->photo("c"));
    ModifyRequest removal;
    removal.recordIDsToDelete = {RecordID("a", this->zone)};
    ASSERT_FALSE(this->alice->modifyRecords(privateDB, removal).error);

    auto later = this->alice->fetchZoneChanges(privateDB, this->zone, first->token);
    ASSERT_TRUE(later);
    std::set<std::string> changed;
    for (const auto& r : later->changed) changed.insert(r.recordID().recordName);
    EXPECT_EQ(changed, (std::set<std::string>{"b", "c"}));
    ASSERT_EQ(later->deleted.size(), 1u);
    EXPECT_EQ(later->deleted[0].first.recordName, "a");
    // A deleted record can no longer be fetched, so the change carries its type along with its ID.
    EXPECT_EQ(later->deleted[0].second, "VTAsset");

    // Continuing from the latest token must give nothing; otherwise a client that polls would
    // handle the same changes again.
    auto none = this->alice->fetchZoneChanges(privateDB, this->zone, later->token);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->changed.empty());
    EXPECT_TRUE(none->deleted.empty());

    // Database changes: only zones touched after the token, and a deleted zone as deleted.
    ASSERT_TRUE(this->alice->saveZones(privateDB, {RecordZone{ZoneID("Other")}})[0].result);
    auto dbLater = this->alice->fetchDatabaseChanges(privateDB, dbFirst->token);
    ASSERT_TRUE(dbLater);
    // The first zone is here because its records changed, the second because it was created. The
    // vectors are compared, so their order counts too.
    EXPECT_EQ(dbLater->changedZones, (std::vector<ZoneID>{this->zone, ZoneID("Other")}));
    ASSERT_TRUE(this->alice->deleteZones(privateDB, {ZoneID("Other")})[0].result);
    auto dbGone = this->alice->fetchDatabaseChanges(privateDB, dbLater->token);
    ASSERT_TRUE(dbGone);
    // A zone both touched and deleted since earlier tokens is reported as deleted only, not among
    // the changed ones.
    EXPECT_TRUE(dbGone->changedZones.empty());
    EXPECT_EQ(dbGone->deletedZones, (std::vector<ZoneID>{ZoneID("Other")}));
}

TYPED_TEST(BackendConformance, NamesFromPeersAreDataNeverPaths) {
    ZoneID odd("../z");
    ASSERT_TRUE(this->alice->saveZones(privateDB, {RecordZone{odd}})[0].result);
    // These are all valid names, for records and here for the zone as well. A back end must keep
    // them character for character, even where they look like a path or an SQL statement, and find
    // the record again under the same name.
    for (const std::string name : {"../x", "/etc/passwd", "a/../../b", "..", "名前 with spaces", "'); DROP TABLE records; --"}) {
        Record r("VTAsset", RecordID(name, odd));
        r.set("title", name);
        auto result = this->save(*this->alice, {r});
        ASSERT_FALSE(result.error) << name;
        auto back = this->fetch(*this->alice, RecordID(name, odd));
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->recordID().recordName, name);
        EXPECT_EQ(*back->template get<std::string>("title"), name);
    }
    // Where a file would appear if a name were used as a path: from a directory inside the root,
    // "../x" leads to root/x, and from the root itself to a sibling of it.
    EXPECT_FALSE(std::filesystem::exists(this->server.root() / "x"));
    EXPECT_FALSE(std::filesystem::exists(this->server.root().parent_path() / "x"));
    EXPECT_FALSE(std::filesystem::exists(this->server.root() / "z"));

    // One byte more than the longest name allowed; the last check of this test shows that 255 is
    // accepted.
    const std::string tooLong(256, 'a');
    // Refused with 12 are an empty name, one that is too long, control characters including NUL
    // and DEL, and bytes that are not valid UTF-8: a broken two-byte sequence and an encoded
    // surrogate. The explicit length of 5 is needed because the string would otherwise end at the
    // NUL. Zone names follow the same rules.
    for (const std::string& bad : {std::string(), tooLong, std::string("tab\there"), std::string("nul\0x", 5),
                                  std::string("\xC3\x28"), std::string("\xED\xA0\x80"), std::string("del\x7F")}) {
        auto result = this->save(*this->alice, {Record("VTAsset", RecordID(bad, this->zone))});
        ASSERT_FALSE(result.saveResults[0].result);
        EXPECT_EQ(result.saveResults[0].result.error().code, 12);
        EXPECT_EQ(this->alice->saveZones(privateDB, {RecordZone{ZoneID(bad)}})[0].result.error().code, 12);
    }
    EXPECT_TRUE(this->saved(*this->alice, Record("VTAsset", RecordID(std::string(255, 'a'), this->zone))).recordChangeTag().size());
}

TYPED_TEST(BackendConformance, EnvironmentsAndUsersAreApart) {
    (void)this->saved(*this->alice, this->photo("p1"));
    auto production = this->server.open("alice", Environment::production);
    ASSERT_TRUE(production);
    // The zone was made through a connection with the default environment, so the same user does
    // not find it in production.
    EXPECT_EQ(production->fetchZones(privateDB, {this->zone})[0].result.error().code, 26);

    auto bob = this->server.open("bob");
    ASSERT_TRUE(bob);
    EXPECT_NE(bob->userRecordID()->recordName, this->alice->userRecordID()->recordName);
    // The zone ID is the same one alice uses, but a private database belongs to its user, so for
    // bob the zone does not exist.
    EXPECT_EQ(bob->fetchZones(privateDB, {this->zone})[0].result.error().code, 26);
    // Another device of the same user sees the same private database.
    auto aliceAgain = this->server.open("alice");
    EXPECT_TRUE(this->fetch(*aliceAgain, RecordID("p1", this->zone)));
}

TYPED_TEST(BackendConformance, ThePublicDatabaseHasOneZoneReadableByAll) {
    Record gallery("VTPublishedGallery", RecordID("g1"));
    gallery.set("title", std::string("Alps"));
    ModifyRequest request;
    request.recordsToSave = {gallery};
    ASSERT_FALSE(this->alice->modifyRecords(DatabaseScope::publicScope, request).error);
    auto bob = this->server.open("bob");
    auto fetched = bob->fetchRecords(DatabaseScope::publicScope, {RecordID("g1")}, std::nullopt);
    ASSERT_TRUE(fetched[0].result);
    EXPECT_EQ(*fetched[0].result->template get<std::string>("title"), "Alps");
    // The creator is stamped from the connection that saved the record and stays visible to other
    // readers.
    EXPECT_EQ(fetched[0].result->creatorUserRecordID(), *this->alice->userRecordID());
    EXPECT_EQ(bob->saveZones(DatabaseScope::publicScope, {RecordZone{ZoneID("Z")}})[0].result.error().code, 12);
}

// A published gallery: anyone reads it by ID or by its photos' reference, in their order;
// only its creator changes or deletes it, and deleting it takes its photos along.
TYPED_TEST(BackendConformance, PublicRecordsAreReadByAnyoneAndChangedOnlyByTheirCreator) {
    constexpr auto publicDB = DatabaseScope::publicScope;
    Record gallery("VTPublishedGallery", RecordID("g1"));
    gallery.set("title", std::string("Alps"));
    std::vector<Record> records{gallery};
    // Sort values for p0, p1 and p2. Ascending order is therefore p1, p2, p0, which differs from
    // the order of names and of saving, so an unsorted answer cannot pass.
    const std::vector<std::int64_t> order{3, 1, 2};
    for (std::size_t i = 0; i < order.size(); ++i) {
        Record photo("VTPublishedPhoto", RecordID("p" + std::to_string(i)));
        photo.set("gallery", Reference{RecordID("g1"), Reference::Action::deleteSelf});
        photo.set("sortOrder", order[i]);
        records.push_back(photo);
    }
    // Points at a gallery that is never created. It must stay out of the query by gallery and must
    // survive the deletion of g1.
    Record stray("VTPublishedPhoto", RecordID("stray"));
    stray.set("gallery", Reference{RecordID("g2"), Reference::Action::deleteSelf});
    records.push_back(stray);
    ModifyRequest request;
    request.recordsToSave = records;
    ASSERT_FALSE(this->alice->modifyRecords(publicDB, request).error);

    auto bob = this->server.open("bob");
    ASSERT_TRUE(bob);
    Query byGallery;
    byGallery.recordType = "VTPublishedPhoto";
    byGallery.zoneID = ZoneID();
    byGallery.equals = std::make_pair(std::string("gallery"), FieldValue(Reference{RecordID("g1")}));
    byGallery.sortBy = std::string("sortOrder");
    // Three photos with a limit of 2 force a second page: p1 and p2 come first, then p0 without a
    // further cursor. The sort order has to carry across the page break.
    byGallery.resultsLimit = 2;
    auto first = bob->query(publicDB, byGallery, std::nullopt);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(first->cursor);
    auto second = bob->query(publicDB, byGallery, first->cursor);
    ASSERT_TRUE(second);
    std::vector<std::string> names;
    for (const auto* page : {&*first, &*second})
        for (const auto& r : page->records) names.push_back(r.recordID().recordName);
    EXPECT_EQ(names, (std::vector<std::string>{"p1", "p2", "p0"}));
    EXPECT_FALSE(second->cursor);

    // Nothing lists every record of the public database.
    Query everything;
    everything.recordType = "VTPublishedPhoto";
    everything.zoneID = ZoneID();
    // (Refused, or answered from the asker's own records: either way none of Alice's.)
    auto listed = bob->query(publicDB, everything, std::nullopt);
    if (listed) {
        EXPECT_TRUE(listed->records.empty());
    }
    // Changes of the public zone would list every user's records, so both forms of the call are
    // refused with 12.
    EXPECT_EQ(bob->fetchZoneChanges(publicDB, ZoneID(), std::nullopt).error().code, 12);
    EXPECT_EQ(bob->fetchZoneChangesWithKeys(publicDB, ZoneID(), std::nullopt, {"title"}).error().code, 12);

    // Bob can neither overwrite nor delete Alice's records, whatever the save policy.
    Record forged("VTPublishedGallery", RecordID("g1"));
    forged.set("title", std::string("Mine"));
    ModifyRequest overwrite;
    overwrite.recordsToSave = {forged};
    // allKeys ignores change tags, so the refusal cannot be a conflict with code 14; it has to be
    // 10, which comes from who created the record.
    overwrite.savePolicy = SavePolicy::allKeys;
    auto overwritten = bob->modifyRecords(publicDB, overwrite);
    ASSERT_TRUE(overwritten.error);
    EXPECT_EQ(overwritten.saveResults.at(0).result.error().code, 10);
    // Alice sends this very request again further down, so the user is the only difference between
    // the refusal and the success.
    ModifyRequest removal;
    removal.recordIDsToDelete = {RecordID("g1")};
    auto removed = bob->modifyRecords(publicDB, removal);
    ASSERT_TRUE(removed.error);
    EXPECT_EQ(removed.deleteResults.at(0).result.error().code, 10);
    auto kept = bob->fetchRecords(publicDB, {RecordID("g1")}, std::nullopt);
    ASSERT_TRUE(kept[0].result);
    EXPECT_EQ(*kept[0].result->template get<std::string>("title"), "Alps");

    // The creator's delete cascades to the photos that point at the gallery.
    ASSERT_FALSE(this->alice->modifyRecords(publicDB, removal).error);
    auto gone = bob->fetchRecords(publicDB, {RecordID("g1"), RecordID("p0"), RecordID("p1"), RecordID("p2"), RecordID("stray")}, std::nullopt);
    // The gallery and its three photos are gone although the request named only the gallery. The
    // stray at index 4 remains because its reference leads to g2.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(gone[i].result.error().code, 11) << i;
    EXPECT_TRUE(gone[4].result);
}

TYPED_TEST(BackendConformance, LimitsAndCancelStopTheWholeRequest) {
    std::vector<RecordID> ids;
    // 401 IDs are over the limit for one fetch. The call has no error for the request as a whole,
    // so the refusal has to show in the single results, here in the last.
    for (int i = 0; i < 401; ++i) ids.emplace_back("p" + std::to_string(i), this->zone);
    auto fetched = this->alice->fetchRecords(privateDB, ids, std::nullopt);
    EXPECT_EQ(fetched.at(400).result.error().code, 27);

    ModifyRequest request;
    request.recordsToSave = {this->photo("p1")};
    // The flag is already set when the call starts, so the outcome does not depend on timing or on
    // a second thread. Both the request and its record report 20, and nothing is stored.
    request.cancel = std::make_shared<std::atomic<bool>>(true);
    auto result = this->alice->modifyRecords(privateDB, request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 20);
    EXPECT_EQ(result.saveResults[0].result.error().code, 20);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("p1", this->zone)));
}

// The byte cap counts the asset files a request stages; one record alone is never refused
// for it, since it cannot be split any further.
TYPED_TEST(BackendConformance, ARequestOverTheAssetByteCapFailsWholeWith27) {
    // Just over half the cap, so one file fits and two do not: with a cap of 10 this would be 6,
    // and two files would make 12.
    const std::uint64_t half = RequestLimits::maximumAssetBytes / 2 + 1;
    std::vector<Record> records;
    for (const char* name : {"big1", "big2"}) {
        const auto file = this->server.root() / (std::string(name) + ".bin");
        // Filled with the digit at the end of the name, '1' or '2', so the files have the same
        // length but different contents and cannot pass for one and the same asset.
        vt::test::writeFile(file, std::string(half, name[3]));
        Record r = this->photo(name);
        r.set("original", Asset(file));
        records.push_back(r);
    }
    ModifyRequest request;
    request.recordsToSave = records;
    // With atomic saving off, a refusal of both records must come from the cap itself and not from
    // one record dragging the other down. Their code is accordingly 27, not 22.
    request.atomically = false;
    auto refused = this->alice->modifyRecords(privateDB, request);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 27);
    for (const auto& item : refused.saveResults) EXPECT_EQ(item.result.error().code, 27);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("big1", this->zone)));

    // Each alone goes through, and so does a request just under the cap.
    Record alone = this->saved(*this->alice, records[0]);
    EXPECT_EQ(alone.template get<Asset>("original")->size(), half);
    Record small = this->photo("small");
    const auto smallFile = this->server.root() / "small.bin";
    // Holds what the second big file leaves over, so the two add up to exactly the cap. That sum
    // must still be accepted: only going beyond it is refused.
    vt::test::writeFile(smallFile, std::string(RequestLimits::maximumAssetBytes - half, 's'));
    small.set("original", Asset(smallFile));
    EXPECT_FALSE(this->save(*this->alice, {records[1], small}).error);
}

// One asset over the blob cap is refused even alone, in every database, before a byte of it
// is stored. The file is sparse: it costs no disk.
TYPED_TEST(BackendConformance, AnAssetOverTheBlobCapIsRefusedEvenAlone) {
    const auto file = this->server.root() / "huge.bin";
    vt::test::writeFile(file, "x");
    // resize_file needs an existing file, hence the single byte written first. The new size is one
    // byte over the cap.
    std::filesystem::resize_file(file, RequestLimits::maximumBlobBytes + 1);
    Record photo = this->photo("huge");
    photo.set("original", Asset(file));
    auto refused = this->save(*this->alice, {photo});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 27);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("huge", this->zone)));
    // Another record type and another field name, in the public database: the limit must depend on
    // none of these.
    Record published("Photo", RecordID("huge"));
    published.set("image", Asset(file));
    ModifyRequest request;
    request.recordsToSave = {published};
    auto refusedPublic = this->alice->modifyRecords(DatabaseScope::publicScope, request);
    ASSERT_TRUE(refusedPublic.error);
    EXPECT_EQ(refusedPublic.error->code, 27);
    // One byte less is no asset over the cap; only the request check is asked here.
    std::filesystem::resize_file(file, RequestLimits::maximumBlobBytes);
    // The photo's asset was made while the file was still too large. That it passes now shows that
    // the check reads the size when it runs and not when the asset was created.
    EXPECT_FALSE(RequestLimits::checkAssetBytes({photo}));
}

TYPED_TEST(BackendConformance, ReferencesWithDeleteSelfCascade) {
    Record parent = this->saved(*this->alice, this->photo("parent"));
    // Builds a chain, grandchild to child to parent, plus a bystander that points at the parent
    // without deleteSelf. Deleting the parent must travel along the whole chain, not just one
    // step.
    Record child = this->photo("child");
    child.set("parent", Reference{RecordID("parent", this->zone), Reference::Action::deleteSelf});
    Record grandchild = this->photo("grandchild");
    grandchild.set("parent", Reference{RecordID("child", this->zone), Reference::Action::deleteSelf});
    Record bystander = this->photo("bystander");
    bystander.set("parent", Reference{RecordID("parent", this->zone), Reference::Action::none});
    ASSERT_FALSE(this->save(*this->alice, {child, grandchild, bystander}).error);

    auto back = this->fetch(*this->alice, RecordID("child", this->zone));
    ASSERT_TRUE(back);
    // The action has to be stored along with the target, because the cascade is decided by it when
    // the parent is deleted later.
    EXPECT_EQ(*back->template get<Reference>("parent"), (Reference{RecordID("parent", this->zone), Reference::Action::deleteSelf}));

    ModifyRequest removal;
    removal.recordIDsToDelete = {parent.recordID()};
    ASSERT_FALSE(this->alice->modifyRecords(privateDB, removal).error);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("child", this->zone)));
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("grandchild", this->zone)));
    // A reference with the action none does not tie the record to its target, so the bystander
    // stays even though the parent it names is gone.
    EXPECT_TRUE(this->fetch(*this->alice, RecordID("bystander", this->zone)));
}

TYPED_TEST(BackendConformance, EachInjectedFaultArrivesWithItsRetryAfter) {
    using Op = FaultInjectingBackend::Operation;
    FaultInjectingBackend faulty(this->alice);
    for (int code : {3, 4, 6, 7, 9, 10, 14, 20, 22, 23, 25, 26, 27, 28, 33}) {
        SCOPED_TRACE(code);
        // Arms a fault for the next modify request as a whole. It must arrive with its own code
        // and its retry time, not wrapped in a 2.
        faulty.inject(Op::modifyRecords, {code, "injected", 2.5});
        auto whole = this->save(faulty, {this->photo("w")});
        ASSERT_TRUE(whole.error);
        EXPECT_EQ(whole.error->code, code);
        EXPECT_EQ(whole.error->retryAfterSeconds, 2.5);

        faulty.injectForItem(Op::modifyRecords, "bad", {code, {}, std::nullopt});
        // Here the fault hits one record by name. With atomic saving off, the request reports 2,
        // "bad" carries the injected code, and its neighbour is stored. The code in the
        // neighbour's name keeps it new in each pass.
        auto item = this->save(faulty, {this->photo("good" + std::to_string(code)), this->photo("bad")}, SavePolicy::allKeys, false);
        ASSERT_TRUE(item.error);
        EXPECT_EQ(item.error->code, 2);
        EXPECT_EQ(item.saveResults[1].result.error().code, code);
        EXPECT_TRUE(item.saveResults[0].result);

        // Faults are armed per operation, so this one waits for a fetch of zone changes and leaves
        // other calls alone.
        faulty.inject(Op::fetchZoneChanges, {code, {}, 1.0});
        auto changes = faulty.fetchZoneChanges(privateDB, this->zone, std::nullopt);
        ASSERT_FALSE(changes);
        EXPECT_EQ(changes.error().code, code);
        // A fault fires as often as it was armed, then the call goes through.
        EXPECT_TRUE(faulty.fetchZoneChanges(privateDB, this->zone, std::nullopt));
    }
}

TYPED_TEST(BackendConformance, AnInjectedCompetingSaveIsARealConflict) {
    FaultInjectingBackend faulty(this->alice);
    Record mine = this->saved(faulty, this->photo("p1", "mine"));
    // Makes another writer's save reach the real back end ahead of the next one from here, so the
    // conflict comes from the server's own tag check and not from an invented error.
    faulty.competingSave(mine.recordID(), "VTAsset");
    mine.set("title", std::string("edited"));
    auto result = this->save(faulty, {mine});
    ASSERT_FALSE(result.saveResults[0].result);
    EXPECT_EQ(result.saveResults[0].result.error().code, 14);
    ASSERT_TRUE(result.saveResults[0].result.error().serverRecord);
    // The edit of the title is local and leaves the old tag on mine; a different tag in the error
    // shows that the competing save did take place on the server.
    EXPECT_NE(result.saveResults[0].result.error().serverRecord->recordChangeTag(), mine.recordChangeTag());
}

TYPED_TEST(BackendConformance, AFailureInTheMiddleOfABatch) {
    FaultInjectingBackend faulty(this->alice);
    std::vector<Record> batch{this->photo("a"), this->photo("b"), this->photo("c")};
    // Two records get through before the fault, so the third is the one that fails. Without atomic
    // saving a and b stay stored and only c is missing.
    faulty.failAfter(2, {25, "quota", std::nullopt});
    auto loose = this->save(faulty, batch, SavePolicy::ifServerRecordUnchanged, false);
    ASSERT_TRUE(loose.error);
    EXPECT_TRUE(loose.saveResults[0].result);
    EXPECT_TRUE(loose.saveResults[1].result);
    EXPECT_EQ(loose.saveResults[2].result.error().code, 25);
    EXPECT_TRUE(this->fetch(*this->alice, RecordID("b", this->zone)));
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("c", this->zone)));

    // New names are needed because a and b are on the server by now, and saving fresh copies of
    // them would conflict.
    std::vector<Record> next{this->photo("d"), this->photo("e")};
    faulty.failAfter(1, {25, "quota", std::nullopt});
    auto atomic = this->save(faulty, next, SavePolicy::ifServerRecordUnchanged, true);
    // The record d was accepted before e failed, so it has to be taken back: it reports 22 while e
    // keeps the quota code 25, and the fetch below must not find it.
    EXPECT_EQ(atomic.saveResults[0].result.error().code, 22);
    EXPECT_EQ(atomic.saveResults[1].result.error().code, 25);
    EXPECT_FALSE(this->fetch(*this->alice, RecordID("d", this->zone)));
}

}  // namespace
}  // namespace vt::cloud::test
