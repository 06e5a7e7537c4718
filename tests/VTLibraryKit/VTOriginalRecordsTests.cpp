// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTestSupport.h"

#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

// Checks how original requests and their payloads are read from cloud records and written back. A
// record made here has a name but no fields, so whatever the decoder returns for it comes from the
// name or from a fallback. The tests then add single fields, or server dates through the second
// helper, to see which source wins. Writing is checked in both directions: values present are
// stored, and optional values that are absent remove what the record held before, with the
// payload's file as the exception.
cloud::Record requestRecord() {
    return cloud::Record("VTOriginalRequest",
                         cloud::RecordID(VTAssetID::originalRequestRecordName(kAssetID, kDeviceID), kLibraryZone));
}

// Type, ID and fields are carried over, and only the server's data is new. Both date slots get the
// same value, so a test that expects this date does not depend on which of the two the decoder
// uses.
cloud::Record fromServer(cloud::Record r, Date modified) {
    return cloud::Record::fromServer(r.recordType(), r.recordID(), r.fields(),
                                     {"tag", modified, modified, cloud::RecordID("u"), cloud::RecordID("u")});
}

TEST(VTOriginalRequestRecordTests, StatesReadOnlyFromTheirExactText) {
    // The match is on exact text. Wrong case, empty text, a number in place of text and a missing
    // field all decode as pending, and none of them makes the record unreadable.
    const struct {
        std::optional<cloud::FieldValue> stored;
        VTOriginalRequestState state;
    } cases[] = {
        {std::string("approved"), VTOriginalRequestState::approved},
        {std::string("fulfilled"), VTOriginalRequestState::fulfilled},
        {std::string("denied"), VTOriginalRequestState::denied},
        {std::string("Approved"), VTOriginalRequestState::pending},
        {std::string(""), VTOriginalRequestState::pending},
        {std::int64_t{1}, VTOriginalRequestState::pending},
        {std::nullopt, VTOriginalRequestState::pending},
    };
    for (const auto& c : cases) {
        cloud::Record r = requestRecord();
        if (c.stored) r.set("state", *c.stored);
        auto v = VTOriginalRequestRecord::initFromRecord(r);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->state, c.state);
    }
    // The text parser reports unknown text as no value, so the fallback to pending is the record
    // decoder's own step.
    EXPECT_EQ(originalRequestStateFromText("fulfilled"), VTOriginalRequestState::fulfilled);
    EXPECT_EQ(originalRequestStateFromText("PENDING"), std::nullopt);
}

TEST(VTOriginalRequestRecordTests, DecodingWritingAndMissingDates) {
    std::string name = VTAssetID::originalRequestRecordName(kAssetID, kDeviceID);
    std::string swapped = name;
    // The prefix "origreq-" takes 8 characters and the first UUID 36, so index 44 is the dash
    // between the two UUIDs.
    swapped[8 + 36] = 'x';
    for (const std::string& bad : {name.substr(0, name.size() - 1), name + "A", swapped})
        EXPECT_FALSE(VTOriginalRequestRecord::initFromRecord(cloud::Record("VTOriginalRequest", cloud::RecordID(bad))));
    // A well-formed name is not enough: the record type has to fit too.
    EXPECT_FALSE(VTOriginalRequestRecord::initFromRecord(cloud::Record("VTOriginalPayload", cloud::RecordID(name))));

    // Without "requestedAt" the request is as old as the server's copy, and 1970 without one.
    auto bare = VTOriginalRequestRecord::initFromRecord(requestRecord());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->requestedAt, Date{});
    // No field was set on this record, so both IDs were taken from its name.
    EXPECT_EQ(bare->assetID, kAssetID);
    EXPECT_EQ(bare->requesterDeviceID, kDeviceID);
    EXPECT_EQ(VTOriginalRequestRecord::initFromRecord(fromServer(requestRecord(), at(1234)))->requestedAt, at(1234));

    VTOriginalRequestRecord request{kAssetID, kDeviceID, std::nullopt, "IMG_1.CR3", at(50),
                                    VTOriginalRequestState::denied, std::nullopt, 1};
    cloud::Record r = requestRecord();
    // These two fields stand for leftovers of an earlier write. The request has neither value, so
    // apply must remove them, or the next read would bring them back.
    r.set("decidedAt", at(60));
    r.set("requesterName", std::string("Bob"));
    request.apply(r);
    EXPECT_FALSE(r.field("decidedAt"));
    EXPECT_FALSE(r.field("requesterName"));
    EXPECT_EQ(*r.get<std::string>("state"), "denied");
    EXPECT_EQ(*r.get<std::string>("assetID"), kAssetID.string());
    EXPECT_EQ(*r.get<std::string>("requesterDeviceID"), kDeviceID.string());
    EXPECT_EQ(VTOriginalRequestRecord::initFromRecord(r), request);

    // The name is built from the two IDs, while the zone is taken as given, including an owner
    // other than the current user.
    cloud::Record made = request.makeRecord(cloud::ZoneID("shared-" + kFolderID.string(), "bob"));
    EXPECT_EQ(made.recordType(), "VTOriginalRequest");
    EXPECT_EQ(made.recordID().recordName, name);
    EXPECT_EQ(made.recordID().zoneID.ownerName, "bob");
}

TEST(VTOriginalPayloadRecordTests, DecodingWritingAndExpiry) {
    const cloud::ZoneID proxies("VantrelLibrary-proxies");
    const std::string name = VTAssetID::originalPayloadRecordName(kAssetID);
    // The type fits here, but "x" is not a UUID, so the name is refused.
    EXPECT_FALSE(VTOriginalPayloadRecord::initFromRecord(cloud::Record("VTOriginalPayload", cloud::RecordID("orig-x"))));
    EXPECT_FALSE(VTOriginalPayloadRecord::initFromRecord(cloud::Record("VTAsset", cloud::RecordID(name))));

    cloud::Record r("VTOriginalPayload", cloud::RecordID(name, proxies));
    // An unreadable uploader is dropped and the rest of the record still decodes. The missing size
    // reads as 0.
    r.set("uploaderDeviceID", std::string("not-a-uuid"));
    r.set("original", cloud::Asset("/srv/original.cr3"));
    auto read = VTOriginalPayloadRecord::initFromRecord(r);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->uploaderDeviceID);
    EXPECT_EQ(read->byteSize, 0);
    // A payload without "uploadedAt" keeps its age: the server's date, else 1970, so the
    // seven-day sweep still finds it.
    EXPECT_EQ(read->uploadedAt, Date{});
    // Seven days are 604800 seconds, so one second more after 1970 is expired.
    EXPECT_TRUE(read->isExpired(at(604801)));
    EXPECT_EQ(VTOriginalPayloadRecord::initFromRecord(fromServer(r, at(777)))->uploadedAt, at(777));

    r.set("uploaderDeviceID", kDeviceID.lowercaseString());
    EXPECT_EQ(VTOriginalPayloadRecord::initFromRecord(r)->uploaderDeviceID, kDeviceID);

    // Without an asset the record's "original" stays; no uploader clears the field.
    VTOriginalPayloadRecord payload{kAssetID, nullptr, "IMG_1.CR3", 42, std::nullopt, at(1000), 1};
    payload.apply(r);
    EXPECT_EQ(r.get<cloud::Asset>("original")->fileURL(), "/srv/original.cr3");
    EXPECT_FALSE(r.field("uploaderDeviceID"));
    EXPECT_EQ(*r.get<Date>("uploadedAt"), at(1000));
    // The new record starts without fields, so file and uploader can only come from the payload
    // itself.
    payload.original = makeFileAsset("/local/IMG_1.CR3");
    payload.uploaderDeviceID = kDeviceID;
    cloud::Record made = payload.makeRecord(proxies);
    EXPECT_EQ(made.recordID(), cloud::RecordID(name, proxies));
    EXPECT_EQ(made.get<cloud::Asset>("original")->fileURL(), "/local/IMG_1.CR3");
    EXPECT_EQ(*made.get<std::string>("uploaderDeviceID"), kDeviceID.string());

    // The limit itself still counts as fresh: uploaded at 1000, the payload is kept at 605800 and
    // expired at 605801. A time before the upload does not expire it either.
    EXPECT_FALSE(payload.isExpired(at(1000 + 604800)));
    EXPECT_TRUE(payload.isExpired(at(1000 + 604801)));
    EXPECT_FALSE(payload.isExpired(at(0)));
}

}  // namespace
}  // namespace vt
