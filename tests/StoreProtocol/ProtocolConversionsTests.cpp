// SPDX-License-Identifier: GPL-3.0-or-later
// Every cloud value crosses the wire and comes back the same, through the serialized bytes, so
// a presence flag the conversion forgets to set shows up as a lost value.
#include "StoreProtocol/ProtocolConversions.h"

#include "StoreProtocol/store_service.pb.h"

#include <gtest/gtest.h>

namespace vt::storeprotocol {
namespace {

using namespace cloud;

// Converts records, errors, shares, queries, change sets and modify replies to protobuf messages
// with toMessage and back with fromMessage, then compares both ends. reparsed sits between the two
// calls, so a value that never reached the bytes cannot come back. Where a conversion returns a
// result, the tests assert success before they unwrap it. Assets can go through an AssetMapping,
// whose outgoing half runs while writing and whose incoming half runs while reading. The last test
// starts from messages built by hand and expects refusals.
const ZoneID tripZone("Trip", "_a1b2");
// The fraction .123456 uses all six digits, so a conversion that rounded to seconds or
// milliseconds would change the value.
const Date when = fromMicroseconds(1'717'171'717'123'456);

// Parsing into a new message keeps state of the original object from leaking into the result. A
// failed parse is reported without stopping the test, and the message is returned as far as it was
// filled.
template <class Message>
Message reparsed(const Message& message) {
    Message again;
    EXPECT_TRUE(again.ParseFromString(message.SerializeAsString()));
    return again;
}

// Compares through the getters, so a failure names the part that differs. changedKeys is compared
// apart from fields because two records can hold the same values and still differ in what was
// changed locally.
void expectSameRecord(const Record& a, const Record& b) {
    EXPECT_EQ(a.recordType(), b.recordType());
    EXPECT_EQ(a.recordID(), b.recordID());
    EXPECT_EQ(a.fields(), b.fields());
    EXPECT_EQ(a.changedKeys(), b.changedKeys());
    EXPECT_EQ(a.recordChangeTag(), b.recordChangeTag());
    EXPECT_EQ(a.creationDate(), b.creationDate());
    EXPECT_EQ(a.modificationDate(), b.modificationDate());
    EXPECT_EQ(a.creatorUserRecordID(), b.creatorUserRecordID());
    EXPECT_EQ(a.lastModifiedUserRecordID(), b.lastModifiedUserRecordID());
}

// Walks nested partial errors by calling itself. A fatal assertion in a helper leaves only that
// helper call, so the calling test goes on after a mismatch.
void expectSameError(const CloudError& a, const CloudError& b) {
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.retryAfterSeconds, b.retryAfterSeconds);
    // The pointers differ after a round trip, so presence is compared first and then the records
    // behind them. Stopping here on a mismatch keeps the next line from following a null pointer.
    ASSERT_EQ(a.serverRecord != nullptr, b.serverRecord != nullptr);
    if (a.serverRecord) expectSameRecord(*a.serverRecord, *b.serverRecord);
    ASSERT_EQ(a.partialErrors.size(), b.partialErrors.size());
    // With equal sizes, finding every key of a in b means the key sets are the same.
    for (const auto& [key, item] : a.partialErrors) {
        ASSERT_TRUE(b.partialErrors.count(key)) << key;
        expectSameError(item, b.partialErrors.at(key));
    }
}

// Builds an equal record on each call, so tests can change their copy and still compare with a new
// one. The two dates are three seconds apart and the two users differ, so a conversion that
// swapped either pair would be caught.
Record savedRecord() {
    Record::Fields fields{{"title", std::string("Été à Köln")}, {"rating", std::int64_t{-5}}};
    return Record::fromServer("Photo", RecordID("p1", tripZone), fields,
                              {"tag-7", when, when + std::chrono::seconds(3), RecordID("_a1b2"), RecordID("_c3d4")});
}

TEST(ProtocolConversions, EveryFieldKindComesBackTheSame) {
    // The values sit where conversions tend to lose something: an explicit length carries the
    // first string past its NUL, the int64 minimum would not survive a narrower type, and the
    // early date lies one microsecond more than a day before 1970. Empty values must keep their
    // kind instead of turning into a missing field.
    const std::vector<std::pair<const char*, FieldValue>> table{
        {"string", std::string("Ünïcode \0 inside", 17)},
        {"empty string", std::string()},
        {"int64 extremes", std::numeric_limits<std::int64_t>::min()},
        {"negative int64", std::int64_t{-1}},
        {"double", 0.1},
        {"negative double", -1.5e300},
        {"date", when},
        {"date before 1970", fromMicroseconds(-86'400'000'001)},
        {"bytes with zeros", Bytes{0, 255, 0, 7}},
        {"asset", Asset::stored(std::string(64, 'a'), 1234)},
        {"reference", Reference{RecordID("album", tripZone), Reference::Action::deleteSelf}},
        {"plain reference", Reference{RecordID("album"), Reference::Action::none}},
        {"string list", StringList{"a", "", "ß"}},
        {"empty string list", StringList{}},
    };
    for (const auto& [name, value] : table) {
        SCOPED_TRACE(name);
        pb::FieldValue message;
        ASSERT_TRUE(toMessage(value, &message));
        auto back = fromMessage(reparsed(message));
        ASSERT_TRUE(back) << back.error().text();
        // The index tells which kind the variant holds. Checking it first makes a changed kind,
        // such as an empty list read back as an empty string, visible as such.
        EXPECT_EQ(back->index(), value.index());
        EXPECT_EQ(*back, value);
        // The size gets its own check, so the test does not depend on the Asset comparison
        // covering it.
        if (auto* asset = std::get_if<Asset>(&*back)) {
            EXPECT_EQ(asset->size(), 1234u);
        }
    }
}

TEST(ProtocolConversions, RecordsKeepTheirServerStateAndChangedKeys) {
    // This record has no server state at all, so the tag, dates and users must come back as unset
    // as they are here.
    Record fresh("Photo", RecordID("new", tripZone));
    fresh.set("title", std::string("x"));
    fresh.set("when", when);
    // The key never had a value, which covers a removal with nothing behind it.
    fresh.remove("gone");

    // One field is overwritten and one removed on top of a server copy, so local changes and the
    // server's tag and dates have to travel together.
    Record edited = savedRecord();
    edited.set("rating", std::int64_t{3});
    edited.remove("title");

    const std::vector<std::pair<const char*, Record>> table{
        {"never saved, with a removed key", fresh},
        {"as the server holds it", savedRecord()},
        {"fetched, then changed", edited},
        {"empty, default zone", Record("Empty", RecordID("e"))},
    };
    for (const auto& [name, record] : table) {
        SCOPED_TRACE(name);
        pb::Record message;
        ASSERT_TRUE(toMessage(record, &message));
        auto back = fromMessage(reparsed(message));
        ASSERT_TRUE(back) << back.error().text();
        expectSameRecord(record, *back);
    }
}

TEST(ProtocolConversions, ErrorsKeepServerRecordRetryAndPartialErrors) {
    // The conflict carries a whole record, so error conversion has to run record conversion inside
    // it.
    CloudError conflict(ErrorCode::serverRecordChanged, "changed meanwhile");
    conflict.serverRecord = std::make_shared<const Record>(savedRecord());
    CloudError busy(ErrorCode::zoneBusy, "busy");
    busy.retryAfterSeconds = 2.5;
    // The conflict is nested under p1, so its server record must survive one level down as well,
    // while p2 carries just a code.
    CloudError partial(ErrorCode::partialFailure, "some failed");
    partial.partialErrors.emplace("p1", conflict);
    partial.partialErrors.emplace("p2", CloudError(ErrorCode::batchRequestFailed));

    // Code 99 is passed as a plain number and must come back as 99, so a peer that knows more
    // codes does not have them changed on the way.
    for (const CloudError& error : {CloudError(ErrorCode::unknownItem), conflict, busy, partial, CloudError(99, "future code")}) {
        SCOPED_TRACE(error.text());
        pb::Error message;
        toMessage(error, &message);
        expectSameError(error, fromMessage(reparsed(message)));
    }
}

TEST(ProtocolConversions, SharesMetadataAndIdentitiesComeBackTheSame) {
    UserIdentity owner{RecordID("_a1b2"), "alice@example.com", "+15551234567", "Alice", "Tester", true};
    // Without a record ID the optional must come back as nullopt and not as an ID with an empty
    // name.
    UserIdentity invitee{std::nullopt, "bob@example.com", "", "", "", false};
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, tripZone);
    share.title = "Trip";
    share.thumbnailImageData = {1, 0, 2};
    share.publicPermission = ShareParticipant::Permission::readOnly;
    share.url = "https://store.example/share/abc";
    // The invitee appears twice, so those two entries differ in role, permission and acceptance
    // status alone. Across the three entries each of these takes three different values.
    share.participants = {
        {owner, ShareParticipant::Role::owner, ShareParticipant::Permission::readWrite, ShareParticipant::AcceptanceStatus::accepted},
        {invitee, ShareParticipant::Role::privateUser, ShareParticipant::Permission::readOnly, ShareParticipant::AcceptanceStatus::pending},
        {invitee, ShareParticipant::Role::publicUser, ShareParticipant::Permission::none, ShareParticipant::AcceptanceStatus::removed},
    };
    share.changeTag = "s-3";

    for (const UserIdentity& identity : {owner, invitee}) {
        pb::UserIdentity message;
        toMessage(identity, &message);
        EXPECT_EQ(fromMessage(reparsed(message)), identity);
    }
    pb::Share shareMessage;
    toMessage(share, &shareMessage);
    EXPECT_EQ(fromMessage(reparsed(shareMessage)), share);

    // The participant is optional: the first pass sets it to the pending invitee, the second
    // leaves it out and expects nullopt.
    for (bool joined : {true, false}) {
        ShareMetadata metadata{"ignored container", share, tripZone, owner, std::nullopt};
        if (joined) metadata.participant = share.participants[1];
        pb::ShareMetadata message;
        toMessage(metadata, &message);
        ShareMetadata back = fromMessage(reparsed(message));
        // The container identifier does not cross the wire. It was set to a non-empty text above,
        // and a caller that needs it has to fill it in after the conversion.
        EXPECT_EQ(back.containerIdentifier, "");
        EXPECT_EQ(back.share, share);
        EXPECT_EQ(back.zoneID, tripZone);
        EXPECT_EQ(back.ownerIdentity, owner);
        EXPECT_EQ(back.participant, metadata.participant);
    }
}

TEST(ProtocolConversions, ZonesQueriesAndChangesComeBackTheSame) {
    // The zone goes through once without a share and once with the ID of its zone-wide share
    // record.
    for (const RecordZone& zone : {RecordZone(tripZone), RecordZone(tripZone, RecordID(Share::zoneWideShareRecordName, tripZone))}) {
        pb::RecordZone message;
        toMessage(zone, &message);
        EXPECT_EQ(fromMessage(reparsed(message)), zone);
    }

    // The filter value is a FieldValue holding a reference, so a query depends on field conversion
    // too; that is why its toMessage result is asserted below.
    Query query{"Photo", tripZone, std::make_pair(std::string("album"), FieldValue(Reference{RecordID("a1", tripZone)})),
                std::string("taken"), std::vector<std::string>{"title"}, 17};
    // The first page has no cursor, a later one has a cursor with its own copy of the query and a
    // position.
    for (const std::optional<QueryCursor>& cursor : {std::optional<QueryCursor>(), std::optional<QueryCursor>(QueryCursor{query, "pos-9"})}) {
        pb::QueryRequest message;
        ASSERT_TRUE(toMessage(QueryCall{DatabaseScope::sharedScope, query, cursor}, &message));
        auto back = fromMessage(reparsed(message));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->scope, DatabaseScope::sharedScope);
        EXPECT_EQ(back->query.recordType, "Photo");
        EXPECT_EQ(back->query.equals, query.equals);
        EXPECT_EQ(back->query.sortBy, query.sortBy);
        EXPECT_EQ(back->query.desiredKeys, query.desiredKeys);
        EXPECT_EQ(back->query.resultsLimit, 17);
        EXPECT_EQ(back->cursor.has_value(), cursor.has_value());
        if (cursor) {
            EXPECT_EQ(back->cursor->position, "pos-9");
        }
    }

    // The token starts with a NUL byte and is built with an explicit length of 4. It has to be
    // treated as bytes, since a C string conversion would cut it to nothing.
    ZoneChanges changes{{savedRecord()}, {{RecordID("old", tripZone), "Photo"}}, ChangeToken{std::string("\0tok", 4)}, true};
    pb::ZoneChangesReply message;
    // The reply is written from a CloudResult, so the same message type can be filled from a
    // success or from an error.
    toMessage(CloudResult<ZoneChanges>(changes), &message);
    auto back = fromMessage(reparsed(message));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->changed.size(), 1u);
    expectSameRecord(back->changed[0], changes.changed[0]);
    EXPECT_EQ(back->deleted, changes.deleted);
    EXPECT_EQ(back->token, changes.token);
    EXPECT_TRUE(back->moreComing);

    // An empty token is still a token, unlike no token.
    for (const std::optional<ChangeToken>& token : {std::optional<ChangeToken>(), std::optional<ChangeToken>(ChangeToken{})}) {
        pb::DatabaseChangesRequest request;
        toMessage(DatabaseChangesCall{DatabaseScope::privateScope, token}, &request);
        auto call = fromMessage(reparsed(request));
        ASSERT_TRUE(call);
        EXPECT_EQ(call->token, token);
    }
    // So is an empty list of desired keys (no fields), unlike none (every field).
    using Keys = std::optional<std::vector<std::string>>;
    // A repeated protobuf field has no presence of its own: empty and unset look alike in the
    // bytes. The conversion therefore has to carry the difference separately, and both request
    // types below are checked for it.
    for (const Keys& keys : {Keys(), Keys(std::vector<std::string>{}), Keys(std::vector<std::string>{"a", "b"})}) {
        pb::FetchRecordsRequest fetch;
        toMessage(FetchRecordsCall{DatabaseScope::privateScope, {RecordID("p1", tripZone)}, keys}, &fetch);
        auto fetchCall = fromMessage(reparsed(fetch));
        ASSERT_TRUE(fetchCall);
        EXPECT_EQ(fetchCall->desiredKeys, keys);
        EXPECT_EQ(fetchCall->ids, std::vector<RecordID>{RecordID("p1", tripZone)});
        pb::ZoneChangesRequest changesRequest;
        toMessage(ZoneChangesCall{DatabaseScope::sharedScope, tripZone, std::nullopt, keys}, &changesRequest);
        auto changesCall = fromMessage(reparsed(changesRequest));
        ASSERT_TRUE(changesCall);
        EXPECT_EQ(changesCall->desiredKeys, keys);
        EXPECT_EQ(changesCall->zone, tripZone);
    }
}

TEST(ProtocolConversions, ModifyRepliesKeepEachItemsResult) {
    CloudError conflict(ErrorCode::serverRecordChanged);
    conflict.serverRecord = std::make_shared<const Record>(savedRecord());
    ModifyResult result;
    // Each entry pairs a key with either a value or an error. One of each kind in both lists shows
    // that a failure keeps its place beside a success.
    result.saveResults = {{RecordID("p1", tripZone), savedRecord()}, {RecordID("p2", tripZone), conflict}};
    result.deleteResults = {{RecordID("d1", tripZone), RecordID("d1", tripZone)},
                            {RecordID("d2", tripZone), CloudError(ErrorCode::batchRequestFailed)}};
    result.error = CloudError(ErrorCode::partialFailure);
    // The same conflict stands in the overall error and in the result of p2, and both copies must
    // arrive complete.
    result.error->partialErrors.emplace("p2", conflict);

    pb::ModifyRecordsReply message;
    toMessage(result, &message);
    ModifyResult back = fromMessage(reparsed(message));
    // The sizes are asserted before indexing, since a short list would otherwise be read past its
    // end.
    ASSERT_EQ(back.saveResults.size(), 2u);
    ASSERT_TRUE(back.saveResults[0].result);
    expectSameRecord(*back.saveResults[0].result, savedRecord());
    ASSERT_FALSE(back.saveResults[1].result);
    expectSameError(back.saveResults[1].result.error(), conflict);
    ASSERT_EQ(back.deleteResults.size(), 2u);
    EXPECT_TRUE(back.deleteResults[0].result);
    EXPECT_EQ(back.deleteResults[0].key, RecordID("d1", tripZone));
    ASSERT_FALSE(back.deleteResults[1].result);
    // This item was built with batchRequestFailed, so the literal also pins that code's number:
    // renumbering the enum fails here.
    EXPECT_EQ(back.deleteResults[1].result.error().code, 22);
    ASSERT_TRUE(back.error);
    expectSameError(*back.error, *result.error);
}

TEST(ProtocolConversions, AssetsCrossThroughTheCallersMapping) {
    const std::string hash(64, 'c');
    // The incoming function notes each reference it is given, so the test can check both the
    // number of calls and what crossed the wire.
    std::vector<AssetReference> seen;
    AssetMapping mapping;
    mapping.outgoing = [](const Asset& asset) -> CloudResult<AssetReference> {
        return AssetReference{asset.contentHash(), asset.size(), "ticket-for-" + asset.contentHash().substr(0, 4)};
    };
    // This lambda holds hash and seen by reference, so both must outlive the mapping.
    mapping.incoming = [&](const AssetReference& ref) -> CloudResult<Asset> {
        seen.push_back(ref);
        // A returned CloudError converts to a failed CloudResult, which is how a mapping refuses
        // an asset.
        if (ref.contentHash != hash) return CloudError(ErrorCode::assetFileNotFound, "no such upload");
        return Asset("/staged/" + ref.contentHash);
    };

    Record record = savedRecord();
    record.set("original", Asset::stored(hash, 42));
    pb::RecordResults results;
    toMessage({{record.recordID(), record}}, &results, mapping);
    // The ticket is made from the first four characters of the hash, here cccc, and must already
    // be in the message before any parsing.
    EXPECT_EQ(results.results(0).record().fields().at("original").asset_value().download_ticket(), "ticket-for-cccc");

    auto back = fromMessage(reparsed(results), mapping);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(back[0].result);
    EXPECT_EQ(back[0].result->get<Asset>("original")->fileURL(), "/staged/" + hash);
    // The record also has a title and a rating, yet the mapping ran once: it is called for the
    // asset and not for other kinds of field.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 42u);
    EXPECT_EQ(seen[0].downloadTicket, "ticket-for-cccc");

    // An asset that does not resolve fails its own item only.
    Record other("Photo", RecordID("p9", tripZone));
    // This hash consists of d characters, so the incoming function finds no match and returns
    // assetFileNotFound for it.
    other.set("original", Asset::stored(std::string(64, 'd'), 1));
    pb::RecordResults two;
    toMessage({{record.recordID(), record}, {other.recordID(), other}}, &two, mapping);
    auto mixed = fromMessage(reparsed(two), mapping);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_TRUE(mixed[0].result);
    ASSERT_FALSE(mixed[1].result);
    EXPECT_EQ(mixed[1].result.error().code, static_cast<int>(ErrorCode::assetFileNotFound));
}

TEST(ProtocolConversions, RequestsTheBackEndCannotTakeAreRefused) {
    // With no scope set there is no database to pick, and the conversion must refuse instead of
    // assuming one.
    pb::ZoneIDsRequest noScope;
    EXPECT_FALSE(fromMessage(noScope));

    pb::ModifyRecordsRequest badPolicy;
    // Setting a scope here and in the next request rules out a missing scope as the reason for the
    // refusal.
    badPolicy.set_scope(pb::SCOPE_PRIVATE);
    badPolicy.set_save_policy(7);
    EXPECT_FALSE(fromMessage(badPolicy));

    // Indexing the map creates the key x with a FieldValue in which no kind is set.
    pb::ModifyRecordsRequest emptyField;
    emptyField.set_scope(pb::SCOPE_PRIVATE);
    (*emptyField.add_records_to_save()->mutable_fields())["x"];
    auto refused = fromMessage(emptyField);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(ErrorCode::invalidArguments));

    // Field conversion checks the reference action itself, without a request around it.
    pb::FieldValue badAction;
    badAction.mutable_reference_value()->set_action(5);
    EXPECT_FALSE(fromMessage(badAction));
}

}  // namespace
}  // namespace vt::storeprotocol
