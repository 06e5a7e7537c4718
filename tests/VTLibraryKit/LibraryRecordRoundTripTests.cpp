// SPDX-License-Identifier: GPL-3.0-or-later
// Every record value survives a save to the embedded back end and a fetch back.
#include "RecordTestSupport.h"

#include "Cloud/Embedded/EmbeddedBackend.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;
// Saves record values to an embedded back end in a temporary directory and checks what a fetch
// returns. The fixture opens the back end and creates two zones before each test; roundTrip then
// takes a value through apply, modifyRecords, fetchRecords and initFromRecord. The first test uses
// values without assets, so plain equality is enough. The second gives its records real files and
// compares contents, because a fetched asset is a different handle from the one saved.
constexpr auto privateDB = cloud::DatabaseScope::privateScope;

class LibraryRecordRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use backend
        // without checking it for null.
        auto opened = cloud::embedded::EmbeddedBackend::open({dir.path() / "account", "alice", nullptr});
        ASSERT_TRUE(opened);
        backend = *opened;
        // Proxies and original payloads are saved into the second zone, the other records into the
        // library zone.
        for (const cloud::ZoneID& zone : {kLibraryZone, proxies})
            ASSERT_TRUE(backend->saveZones(privateDB, {cloud::RecordZone{zone}})[0].result);
    }

    // Writes the value onto a new record of its type, saves it and fetches it back.
    template <class V>
    std::optional<V> roundTrip(const V& value, const char* type, const cloud::RecordID& id) {
        cloud::Record record(type, id);
        value.apply(record);
        cloud::ModifyRequest save;
        save.recordsToSave = {record};
        auto saved = backend->modifyRecords(privateDB, save);
        // A failed save is reported here without returning, since ASSERT_FALSE cannot be used in a
        // function that returns a value.
        EXPECT_FALSE(saved.error) << (saved.error ? saved.error->description : std::string());
        auto fetched = backend->fetchRecords(privateDB, {id}, std::nullopt);
        // An empty result, from the fetch or from initFromRecord, equals no value, so the callers'
        // EXPECT_EQ fails without a separate check.
        if (!fetched[0].result) return std::nullopt;
        return V::initFromRecord(*fetched[0].result);
    }

    // Members are destroyed in reverse order, so this handle on the back end is released before
    // the directory it was opened in.
    TempDir dir;
    std::shared_ptr<cloud::embedded::EmbeddedBackend> backend;
    const cloud::ZoneID proxies{"VantrelLibrary-proxies"};
};

TEST_F(LibraryRecordRoundTripTest, ValuesWithoutFilesComeBackEqual) {
    // Covers values below zero: a byte size of -5, a rating of -1 and a capture date one day
    // before 1970.
    VTAssetRecord asset{kAssetID, kFolderID, "IMG 1.CR3", "Trip/IMG 1.CR3", "/media/Disk", kDeviceID.string(),
                        -5, at(1700000000), "5-ab", 6000, 4000, at(-86400), -1, "Red",
                        nullptr, nullptr, nullptr, nullptr, false, false, true, "<x:xmpmeta/>", nullptr,
                        at(1700000001), "dev", 1};
    EXPECT_EQ(roundTrip(asset, "VTAsset", {VTAssetID::assetRecordName(kAssetID), kLibraryZone}), asset);
    // The name comes from another id, so this is a second record and not a save over the first.
    // Empty texts must come back empty and unset optionals unset.
    VTAssetRecord sparse{kDeviceID, kFolderID, "", "", "", "", 0, Date{}, "", 0, 0, std::nullopt, 0, std::nullopt,
                         nullptr, nullptr, nullptr, nullptr, false, false, false, "", nullptr, std::nullopt,
                         std::nullopt, 1};
    EXPECT_EQ(roundTrip(sparse, "VTAsset", {VTAssetID::assetRecordName(kDeviceID), kLibraryZone}), sparse);

    VTFolderRecord folder{kFolderID, "Trip", "Disk/Trip", "/media/Disk/Trip", "Disk", "D", "laptop", nullptr, 3, 900, 1};
    EXPECT_EQ(roundTrip(folder, "VTFolder", {VTAssetID::folderRecordName(kFolderID), kLibraryZone}), folder);

    VTAssetProxyRecord proxy{kAssetID, nullptr, 2048, true, 1};
    EXPECT_EQ(roundTrip(proxy, "VTAssetProxy", {VTAssetID::proxyRecordName(kAssetID), proxies}), proxy);

    // The milliseconds 123 and 999 survive because savedAt is written with three decimals. The
    // list is already newest first, the order normalisation gives.
    VTAssetHistoryRecord history(kAssetID,
                                 {VTHistoryVersion{at(1700000000, 123), "grid", "{\"a\":1}"},
                                  VTHistoryVersion{at(1600000000, 999), std::nullopt, "{}"}},
                                 1);
    EXPECT_EQ(roundTrip(history, "VTAssetHistory", history.recordID(kLibraryZone)), history);

    VTOriginalRequestRecord request{kAssetID, kDeviceID, "Bob's laptop", "IMG 1.CR3", at(1700000000),
                                    VTOriginalRequestState::fulfilled, at(1700000500), 1};
    EXPECT_EQ(roundTrip(request, "VTOriginalRequest", request.recordID(kLibraryZone)), request);

    // This byte size does not fit in 32 bits.
    VTOriginalPayloadRecord payload{kAssetID, nullptr, "IMG 1.CR3", 123456789012, kDeviceID, at(1700000000), 1};
    EXPECT_EQ(roundTrip(payload, "VTOriginalPayload", payload.recordID(proxies)), payload);

    // The empty second source id must keep its place beside the second path and name.
    VTPublishedGalleryRecord gallery{"G-1", "Summer", "http://127.0.0.1:8787/gallery/?g=G-1", 2,
                                     {"asset-A", "asset-B"}, at(1700000000), "publicWeb", "web", std::nullopt,
                                     "anyoneWithLink", {"/p/a.jpg", "/p/b.jpg"}, {"A", ""}, {"a.jpg", "b.jpg"},
                                     kDeviceID.string(), 1};
    EXPECT_EQ(roundTrip(gallery, "VTPublishedGallery", gallery.recordID(kLibraryZone)), gallery);
}

TEST_F(LibraryRecordRoundTripTest, FilesComeBackWithTheirContents) {
    const auto file = [&](const std::string& name, const std::string& contents) {
        writeFile(dir.path() / name, contents);
        return makeFileAsset(dir.path() / name);
    };
    VTAssetRecord asset{};
    asset.id = kAssetID;
    asset.folderID = kFolderID;
    asset.thumb = file("512.jpg", "five-twelve");
    asset.thumb2048 = file("2048.jpg", "twenty-forty-eight");
    asset.xmpAsset = file("xmp.xmp", "<x/>");
    auto back = roundTrip(asset, "VTAsset", {VTAssetID::assetRecordName(kAssetID), kLibraryZone});
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->thumb && back->thumb2048 && back->xmpAsset);
    // Tiers that were not set stay empty instead of being filled from another tier.
    EXPECT_FALSE(back->thumb256 || back->thumb1024);
    EXPECT_EQ(readFile(back->thumb->fileURL()), "five-twelve");
    EXPECT_EQ(readFile(back->thumb2048->fileURL()), "twenty-forty-eight");
    EXPECT_EQ(readFile(back->xmpAsset->fileURL()), "<x/>");
    // Assets compare as objects: the fetched copies are other handles.
    EXPECT_NE(*back, asset);
    // With the original handles put back, the comparison covers the remaining fields.
    back->thumb = asset.thumb;
    back->thumb2048 = asset.thumb2048;
    back->xmpAsset = asset.xmpAsset;
    EXPECT_EQ(*back, asset);

    // The byte size 9 is the length of "raw bytes".
    VTOriginalPayloadRecord payload{kAssetID, file("orig.cr3", "raw bytes"), "orig.cr3", 9, std::nullopt, at(5), 1};
    auto original = roundTrip(payload, "VTOriginalPayload", payload.recordID(proxies));
    ASSERT_TRUE(original && original->original);
    EXPECT_EQ(readFile(original->original->fileURL()), "raw bytes");
}

}  // namespace
}  // namespace vt
