// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalRecordStore.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using cloud::CloudError;
using cloud::ErrorCode;
using cloud::ZoneID;

// Pins how a request's zone maps to its payload's zone. An empty name and VantrelLibrary both give
// VantrelLibrary-proxies, a shared- zone gives itself, and the proxies zone stays as it is, so
// mapping a result again adds no second suffix.
TEST(OriginalRecordStoreZones, PayloadsOfTheLibraryGoBesideItAndOfASharedFolderInItsOwnZone) {
    const struct {
        ZoneID request;
        ZoneID payload;
    } cases[] = {
        {ZoneID("", "__defaultOwner__"), ZoneID("VantrelLibrary-proxies", "__defaultOwner__")},
        {ZoneID("VantrelLibrary", "__defaultOwner__"), ZoneID("VantrelLibrary-proxies", "__defaultOwner__")},
        {ZoneID("", "_ownerB"), ZoneID("VantrelLibrary-proxies", "_ownerB")},
        {ZoneID("shared-1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "_ownerB"),
         ZoneID("shared-1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "_ownerB")},
        {ZoneID("VantrelLibrary-proxies", "__defaultOwner__"), ZoneID("VantrelLibrary-proxies", "__defaultOwner__")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.zoneName + " of " + c.request.ownerName);
        const ZoneID payload = OriginalRecordStore::payloadZone(c.request);
        EXPECT_EQ(payload.zoneName, c.payload.zoneName);
        // The owner has to carry over as well: an empty name owned by _ownerB must give the
        // proxies zone of _ownerB, not that of the default owner.
        EXPECT_EQ(payload.ownerName, c.payload.ownerName);
    }
}

// saveFailure returns nothing only if the result holds a success entry for the record asked about.
// Silence counts as failure: an empty result, or one that speaks only of another record, gives
// internalError.
TEST(OriginalRecordStoreSaveFailure, OnlyAReportedSaveOfThisRecordCountsAsSaved) {
    const cloud::RecordID mine("mine", ZoneID("VantrelLibrary"));
    const cloud::RecordID other("other", ZoneID("VantrelLibrary"));
    const cloud::Record saved("OriginalRequest", mine);
    CloudError partial(ErrorCode::partialFailure);
    // Partial errors are keyed by record name alone, so the key must equal the name in the record
    // ID for the inner error, serverRecordChanged, to be picked out.
    partial.partialErrors.emplace("mine", CloudError(ErrorCode::serverRecordChanged));
    CloudError partialOfOther(ErrorCode::partialFailure);
    // The error names only the other record, so there is no closer reason for this one and the
    // outer partialFailure is what comes back.
    partialOfOther.partialErrors.emplace("other", CloudError(ErrorCode::batchRequestFailed));

    const struct {
        const char* what;
        cloud::ModifyResult result;
        // Empty means the save counts as done; otherwise this is the code the returned failure
        // must carry.
        std::optional<ErrorCode> expected;
    } cases[] = {
        {"saved", {{{mine, saved}}, {}, std::nullopt}, std::nullopt},
        {"its item failed", {{{other, saved}, {mine, CloudError(ErrorCode::zoneNotFound)}}, {}, std::nullopt},
         ErrorCode::zoneNotFound},
        {"named in a partial failure", {{}, {}, partial}, ErrorCode::serverRecordChanged},
        {"the whole request failed", {{}, {}, CloudError(ErrorCode::networkFailure)}, ErrorCode::networkFailure},
        {"another record's partial failure", {{}, {}, partialOfOther}, ErrorCode::partialFailure},
        {"no word of it", {{{other, saved}}, {}, std::nullopt}, ErrorCode::internalError},
        {"nothing at all", {}, ErrorCode::internalError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = OriginalRecordStore::saveFailure(c.result, mine);
        // Asserted rather than expected, because the code check below dereferences c.expected and
        // may do so only when both sides hold a value.
        ASSERT_EQ(failure.has_value(), c.expected.has_value());
        if (failure) {
            EXPECT_TRUE(failure->is(*c.expected)) << failure->text();
        }
    }
}

// The three record operations against an account folder of the embedded store.
class OriginalRecordStoreCloud : public ::testing::Test {
protected:
    // Opens an embedded store in a fresh folder and takes its private database. No zone is made
    // here, which the missing-zone test relies on. A failed assertion in SetUp keeps the test body
    // from running with a null database.
    void SetUp() override {
        auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", "studio", nullptr},
                                                            {"studio@example.com", "Studio Tester"});
        ASSERT_TRUE(opened) << opened.error().text();
        container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, *opened);
        database = container->privateCloudDatabase();
    }
    // The returned function captures the fixture and appends to its list, so it must not be called
    // after the test has ended.
    OriginalRecordStore::Log logger() {
        return [this](const std::string& line) { logged.push_back(line); };
    }
    // Each call draws new random IDs, so two requests in one test are separate records even with
    // equal file names. Keep the returned object to name the same record again through recordID.
    VTOriginalRequestRecord request(const std::string& fileName) {
        VTOriginalRequestRecord record;
        record.assetID = UUID::random();
        record.requesterDeviceID = UUID::random();
        record.fileName = fileName;
        return record;
    }

    // Declared first and so destroyed last, after the database and container that work inside this
    // folder.
    test::TempDir dir;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<cloud::Database> database;
    std::vector<std::string> logged;
};

TEST_F(OriginalRecordStoreCloud, AMissingZoneIsMadeOnceAndReadsAsEmpty) {
    const ZoneID zone("VantrelLibrary");
    const auto none = OriginalRecordStore::fetchRequests(zone, *database);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());
    // Deletes a record that was never saved from a zone that does not exist yet; this has to count
    // as success.
    EXPECT_TRUE(OriginalRecordStore::deleteRecords({request("a.CR3").recordID(zone)}, *database, "richiesta", logger()));

    const auto record = request("IMG_1.CR3");
    // Nothing has made the zone up to here, so the save itself must create it before the record
    // can go in.
    ASSERT_TRUE(OriginalRecordStore::saveRecord(record.makeRecord(zone), *database, "richiesta", logger()));
    const auto listed = OriginalRecordStore::fetchRequests(zone, *database);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].fileName, "IMG_1.CR3");
    // The failure message is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(OriginalRecordStoreCloud, ARecordAlreadyGoneCountsAsDeleted) {
    const ZoneID zone("VantrelLibrary");
    const auto kept = request("kept.CR3");
    const auto gone = request("gone.CR3");
    ASSERT_TRUE(OriginalRecordStore::saveRecord(kept.makeRecord(zone), *database, "richiesta", logger()));
    ASSERT_TRUE(OriginalRecordStore::saveRecord(gone.makeRecord(zone), *database, "richiesta", logger()));
    ASSERT_TRUE(OriginalRecordStore::deleteRecords({gone.recordID(zone)}, *database, "richiesta", logger()));
    // The exact list also shows that the two saves before it logged nothing.
    EXPECT_EQ(logged, std::vector<std::string>{"🧹 originals: deleted richiesta"});

    // The same ID a second time: the record is no longer there, and the caller still gets true, so
    // a repeated clean-up does not look like a failure. An empty list of IDs succeeds too.
    EXPECT_TRUE(OriginalRecordStore::deleteRecords({gone.recordID(zone)}, *database, "richiesta", logger()));
    EXPECT_TRUE(OriginalRecordStore::deleteRecords({}, *database, "richiesta", logger()));
    const auto listed = OriginalRecordStore::fetchRequests(zone, *database);
    ASSERT_TRUE(listed);
    // The kept record shows that deleting by ID leaves its neighbours in the zone alone.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].fileName, "kept.CR3");
}

}  // namespace
}  // namespace vt
