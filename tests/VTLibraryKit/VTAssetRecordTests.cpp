// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTestSupport.h"

#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

// Tests how photo, folder and proxy records are decoded and written onto existing records.
// sampleAsset supplies a filled value and serverCopy a record with different contents, so after
// apply a field shows which side it came from. The decoding tests cover the type, name and
// reference a record must have and the defaults for fields that are absent or of another kind. The
// writing tests separate three outcomes: a field is replaced, cleared or left as the server had
// it.
VTAssetRecord sampleAsset() {
    VTAssetRecord v;
    v.id = kAssetID;
    v.folderID = kFolderID;
    v.fileName = "IMG_1.CR3";
    v.relativePath = "Trip/IMG_1.CR3";
    v.macRootPath = "/media/disk";
    v.deviceID = kDeviceID.string();
    v.byteSize = 123456789012;
    v.fileModifiedAt = at(1700000000);
    v.contentFingerprint = "5-abc";
    v.pixelWidth = 6000;
    v.pixelHeight = 4000;
    v.captureDate = at(1690000000);
    v.rating = 4;
    v.label = "Red";
    v.hasProxy = true;
    v.xmpContent = "<x/>";
    v.xmpModifiedAt = at(1700000100);
    v.xmpWriterDevice = kDeviceID.string();
    return v;
}

// What a server copy holds before a value is written onto it.
cloud::Record serverCopy() {
    cloud::Record r = bareAssetRecord();
    // These values differ from those in sampleAsset: a width of 10 against 6000, for example,
    // shows whether apply wrote the field.
    r.set("pixelWidth", std::int64_t{10});
    r.set("pixelHeight", std::int64_t{20});
    r.set("captureDate", at(5));
    r.set("label", std::string("Blue"));
    r.set("xmpModifiedAt", at(6));
    r.set("xmpWriterDevice", std::string("other"));
    r.set("xmpAsset", cloud::Asset("/srv/xmp.xmp"));
    // The path repeats the key, so a thumbnail that ends up under the wrong key is noticed.
    for (const char* key : {"thumb", "thumb256", "thumb1024", "thumb2048"})
        r.set(key, cloud::Asset(std::string("/srv/") + key));
    return r;
}

TEST(VTAssetRecordTests, RecordsThatAreNotPhotoRecordsDoNotDecode) {
    const std::string assetName = VTAssetID::assetRecordName(kAssetID);
    // A photo record needs the right type, a name that holds an asset id, and a folderRef that is
    // a reference to a folder name with a valid id. The entries below break these conditions in
    // turn.
    std::vector<cloud::Record> records;
    records.emplace_back("VTFolder", cloud::RecordID(assetName, kLibraryZone));  // wrong type
    records.emplace_back("VTAsset", cloud::RecordID(VTAssetID::proxyRecordName(kAssetID)));  // wrong name
    // With a valid reference in place, the name is the reason this record is refused.
    records.back().set("folderRef", folderReference(VTAssetID::folderRecordName(kFolderID)));
    records.emplace_back("VTAsset", cloud::RecordID(assetName));  // no folderRef
    records.push_back(bareAssetRecord());
    records.back().set("folderRef", VTAssetID::folderRecordName(kFolderID));  // a text, not a reference
    records.push_back(bareAssetRecord());
    // The id is valid here, but the name is that of an asset record and not of a folder.
    records.back().set("folderRef", folderReference(VTAssetID::assetRecordName(kFolderID)));
    records.push_back(bareAssetRecord());
    records.back().set("folderRef", folderReference("folder-nope"));
    // The record name in the message tells which entry was decoded by mistake.
    for (const auto& r : records) EXPECT_FALSE(VTAssetRecord::initFromRecord(r)) << r.recordID().recordName;
}

TEST(VTAssetRecordTests, ABareRecordDecodesToTheDefaults) {
    // The reference's zone is not looked at.
    cloud::Record r = bareAssetRecord();
    r.set("folderRef", folderReference(VTAssetID::folderRecordName(kFolderID), cloud::ZoneID("elsewhere")));
    auto v = VTAssetRecord::initFromRecord(r);
    ASSERT_TRUE(v);
    // Apart from the two ids, the decoded value must equal a default-constructed one, so changing
    // a default in the type changes what absent fields decode to.
    VTAssetRecord expected;
    expected.id = kAssetID;
    expected.folderID = kFolderID;
    EXPECT_EQ(*v, expected);
    EXPECT_EQ(v->fileModifiedAt, Date{});
    EXPECT_EQ(v->schemaVersion, 1);
    EXPECT_FALSE(v->label);
    EXPECT_FALSE(v->largestThumbnailAsset());
}

TEST(VTAssetRecordTests, NumbersAndFlagsReadFromAnyNumber) {
    // A number other than zero is true, whether stored as an integer or a double. A text "1" or a
    // date is not a number and reads as false.
    const struct {
        cloud::FieldValue hasProxy;
        bool expected;
    } cases[] = {{std::int64_t{2}, true}, {std::int64_t{0}, false}, {1.0, true},
                 {std::string("1"), false}, {at(1), false}};
    for (const auto& c : cases) {
        cloud::Record r = bareAssetRecord();
        r.set("hasProxy", c.hasProxy);
        // The index names the kind of field value that failed, since the value itself is not
        // printed.
        EXPECT_EQ(VTAssetRecord::initFromRecord(r)->hasProxy, c.expected) << c.hasProxy.index();
    }
    cloud::Record r = bareAssetRecord();
    // Doubles are accepted for integer fields, but text is not parsed: the schema version "2"
    // falls back to the default 1, and a number in fileName gives an empty name.
    r.set("rating", 3.0);
    r.set("byteSize", 4096.0);
    r.set("schemaVersion", std::string("2"));
    r.set("fileName", std::int64_t{7});
    auto v = VTAssetRecord::initFromRecord(r);
    EXPECT_EQ(v->rating, 3);
    EXPECT_EQ(v->byteSize, 4096);
    EXPECT_EQ(v->schemaVersion, 1);
    EXPECT_EQ(v->fileName, "");
}

TEST(VTAssetRecordTests, WritingOntoAServerCopyKeepsWhatTheValueLeavesAlone) {
    // Defaults: pixel size known, missing thumbnails kept, no optional values.
    VTAssetRecord plain = sampleAsset();
    // Unset optionals are written as cleared fields, so the server's label, XMP date and writer
    // must disappear.
    plain.label.reset();
    plain.xmpModifiedAt.reset();
    plain.xmpWriterDevice.reset();
    plain.captureDate.reset();
    cloud::Record r = serverCopy();
    plain.apply(r);
    EXPECT_EQ(*r.get<std::int64_t>("pixelWidth"), 6000);
    // The capture date goes along with the pixel size: while the size is known, an unset date
    // clears the server's.
    EXPECT_FALSE(r.field("captureDate"));
    for (const char* cleared : {"label", "xmpModifiedAt", "xmpWriterDevice"}) EXPECT_FALSE(r.field(cleared)) << cleared;
    for (const char* kept : {"thumb", "thumb256", "thumb1024", "thumb2048"})
        EXPECT_EQ(r.get<cloud::Asset>(kept)->fileURL(), std::string("/srv/") + kept);
    // A null xmpAsset leaves the server's file in place, unlike the unset optionals above.
    EXPECT_EQ(r.get<cloud::Asset>("xmpAsset")->fileURL(), "/srv/xmp.xmp");
    EXPECT_EQ(r.recordType(), "VTAsset");
    EXPECT_EQ(r.recordID().recordName, VTAssetID::assetRecordName(kAssetID));

    VTAssetRecord unknownSize = sampleAsset();
    // Width, height and capture date are now left alone together, although sampleAsset has values
    // for all three. The server's 10, 20 and at(5) must remain.
    unknownSize.pixelSizeIsUnknown = true;
    // With this flag a null tier clears its key, as happens to thumb and thumb256. A tier holding
    // an asset without a file is not null, so thumb1024 is neither cleared nor replaced.
    unknownSize.clearsMissingThumbs = true;
    unknownSize.thumb2048 = makeFileAsset("/staged/2048.jpg");
    unknownSize.thumb1024 = std::make_shared<const cloud::Asset>(cloud::Asset::stored("hash", 3));  // no file
    r = serverCopy();
    unknownSize.apply(r);
    EXPECT_EQ(*r.get<std::int64_t>("pixelWidth"), 10);
    EXPECT_EQ(*r.get<std::int64_t>("pixelHeight"), 20);
    EXPECT_EQ(*r.get<Date>("captureDate"), at(5));
    EXPECT_FALSE(r.field("thumb"));
    EXPECT_FALSE(r.field("thumb256"));
    EXPECT_EQ(r.get<cloud::Asset>("thumb1024")->fileURL(), "/srv/thumb1024");  // an asset without a file
    EXPECT_EQ(r.get<cloud::Asset>("thumb2048")->fileURL(), "/staged/2048.jpg");
    EXPECT_EQ(*r.get<std::string>("label"), "Red");
    // Flags are stored as integers, true as 1.
    EXPECT_EQ(*r.get<std::int64_t>("hasProxy"), 1);
    EXPECT_EQ(*r.get<std::int64_t>("schemaVersion"), 1);
}

TEST(VTAssetRecordTests, FolderReferencePointsIntoTheRecordsOwnZone) {
    // The zone here has another owner. The reference must take the zone of the record being
    // written, because the value itself holds only the folder's id and no zone.
    const cloud::ZoneID shared("shared-" + kFolderID.string(), "bob");
    cloud::Record r("VTAsset", cloud::RecordID(VTAssetID::assetRecordName(kAssetID), shared));
    sampleAsset().apply(r);
    const auto* ref = r.get<cloud::Reference>("folderRef");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->recordID, cloud::RecordID(VTAssetID::folderRecordName(kFolderID), shared));
    EXPECT_EQ(ref->action, cloud::Reference::Action::none);
}

TEST(VTAssetRecordTests, ThumbnailTiersSmallestFirst) {
    VTAssetRecord v = sampleAsset();
    // The larger tier is set first to show that the order comes from the edge length. The field
    // thumb stands for the 512 tier, and empty tiers are left out of the list.
    v.thumb2048 = makeFileAsset("/t/2048");
    v.thumb = makeFileAsset("/t/512");
    auto tiers = v.thumbnailAssetsByEdge();
    ASSERT_EQ(tiers.size(), 2u);
    EXPECT_EQ(tiers[0].first, 512);
    EXPECT_EQ(tiers[0].second, v.thumb);
    EXPECT_EQ(tiers[1].first, 2048);
    EXPECT_EQ(v.largestThumbnailAsset()->second, v.thumb2048);
    // Equality is identity of the handle, not of the file it names.
    VTAssetRecord copy = v;
    EXPECT_EQ(copy, v);
    // The path is the same as before, but the handle is new, so the values differ.
    copy.thumb = makeFileAsset("/t/512");
    EXPECT_NE(copy, v);
}

TEST(VTFolderRecordTests, DecodingAndDefaults) {
    cloud::Record bare("VTFolder", cloud::RecordID(VTAssetID::folderRecordName(kFolderID)));
    auto v = VTFolderRecord::initFromRecord(bare);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->id, kFolderID);
    EXPECT_EQ(v->displayName, "");
    EXPECT_FALSE(v->thumbnail);
    // Absent counts decode to -1, which keeps "not counted" apart from an empty folder's 0.
    EXPECT_EQ(v->photoCount, -1);
    EXPECT_EQ(v->totalBytes, -1);
    EXPECT_EQ(v->schemaVersion, 1);

    // A text is not read as a number, so the count stays at -1, while the double 99.0 below is
    // accepted.
    bare.set("photoCount", std::string("12"));
    bare.set("totalBytes", 99.0);
    EXPECT_EQ(VTFolderRecord::initFromRecord(bare)->photoCount, -1);
    EXPECT_EQ(VTFolderRecord::initFromRecord(bare)->totalBytes, 99);

    // These have an asset's name, an id that cannot be read, and a wrong type, in that order.
    for (const auto& r : {cloud::Record("VTFolder", cloud::RecordID(VTAssetID::assetRecordName(kFolderID))),
                          cloud::Record("VTFolder", cloud::RecordID("folder-xyz")),
                          cloud::Record("VTAsset", cloud::RecordID(VTAssetID::folderRecordName(kFolderID)))})
        EXPECT_FALSE(VTFolderRecord::initFromRecord(r)) << r.recordType() << " " << r.recordID().recordName;
}

TEST(VTFolderRecordTests, UncountedValuesAndMissingPreviewKeepTheServerCopy) {
    // Builds a fresh record for each use, so the second apply does not start from the result of
    // the first.
    auto copy = [] {
        cloud::Record r("VTFolder", cloud::RecordID(VTAssetID::folderRecordName(kFolderID)));
        r.set("photoCount", std::int64_t{40});
        r.set("totalBytes", std::int64_t{4000});
        r.set("thumbnail", cloud::Asset("/srv/mosaic.jpg"));
        return r;
    };
    // Both counts are -1 and the preview is null, so apply leaves those three fields alone. The
    // empty deviceID is still written, as an empty text.
    VTFolderRecord v{kFolderID, "Trip", "Disk/Trip", "/media/Disk/Trip", "Disk", "", "laptop", nullptr, -1, -1, 1};
    cloud::Record r = copy();
    v.apply(r);
    EXPECT_EQ(*r.get<std::int64_t>("photoCount"), 40);
    EXPECT_EQ(*r.get<std::int64_t>("totalBytes"), 4000);
    EXPECT_EQ(r.get<cloud::Asset>("thumbnail")->fileURL(), "/srv/mosaic.jpg");
    EXPECT_EQ(*r.get<std::string>("deviceID"), "");

    // Zero is a real count and must replace the server's 40 and 4000. A check for "greater than
    // zero" in apply would leave the old numbers standing.
    v.photoCount = 0;
    v.totalBytes = 0;
    v.thumbnail = makeFileAsset("/staged/mosaic.jpg");
    r = copy();
    v.apply(r);
    EXPECT_EQ(*r.get<std::int64_t>("photoCount"), 0);
    EXPECT_EQ(*r.get<std::int64_t>("totalBytes"), 0);
    EXPECT_EQ(r.get<cloud::Asset>("thumbnail")->fileURL(), "/staged/mosaic.jpg");
}

TEST(VTAssetProxyRecordTests, DecodingAndWriting) {
    const cloud::ZoneID proxies("VantrelLibrary-proxies");
    // The first record has the right type under an asset's name, the second the right name under
    // another type. Neither decodes.
    EXPECT_FALSE(VTAssetProxyRecord::initFromRecord(
        cloud::Record("VTAssetProxy", cloud::RecordID(VTAssetID::assetRecordName(kAssetID), proxies))));
    EXPECT_FALSE(VTAssetProxyRecord::initFromRecord(
        cloud::Record("VTAsset", cloud::RecordID(VTAssetID::proxyRecordName(kAssetID), proxies))));

    cloud::Record r("VTAssetProxy", cloud::RecordID(VTAssetID::proxyRecordName(kAssetID), proxies));
    r.set("assetID", kFolderID.string());  // disagrees with the name: the name wins
    auto bare = VTAssetProxyRecord::initFromRecord(r);
    ASSERT_TRUE(bare);
    // Fields that are absent decode to no file, an edge of 0 and no HDR, with schema version 1.
    EXPECT_EQ(*bare, (VTAssetProxyRecord{kAssetID, nullptr, 0, false, 1}));

    r.set("proxy", cloud::Asset("/srv/proxy.heic"));
    // The value has no file, so the stored proxy stays while its edge and HDR flag are updated.
    VTAssetProxyRecord{kAssetID, nullptr, 2048, true, 1}.apply(r);
    EXPECT_EQ(r.get<cloud::Asset>("proxy")->fileURL(), "/srv/proxy.heic");
    EXPECT_EQ(*r.get<std::int64_t>("proxyLongEdge"), 2048);
    EXPECT_EQ(*r.get<std::int64_t>("proxyIsHDR"), 1);
    // apply writes the id from the value, which replaces the disagreeing one set above.
    EXPECT_EQ(*r.get<std::string>("assetID"), kAssetID.string());
    EXPECT_EQ(*r.get<std::int64_t>("schemaVersion"), 1);
}

}  // namespace
}  // namespace vt
