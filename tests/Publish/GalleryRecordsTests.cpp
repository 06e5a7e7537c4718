// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/GalleryRecords.h"

#include "Cloud/Values/Asset.h"
#include "Cloud/Values/Reference.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks how exported photos become cloud records: first the id and zone of a gallery and the
// fields of its record, then the photo records made from a list of export outputs. output()
// supplies those outputs with made-up paths under /w, and its two flags leave out the smaller
// images or the capture date, so that a test can look for fields that must be missing. The gallery
// id is made first, since the photo records take over its zone and refer back to it.
PublishExportOutput output(const std::string& name, bool withSmaller, bool withDate) {
    PublishExportOutput out;
    out.fileURL = "/w/" + name + "/" + name + ".jpg";
    out.thumbURL = "/w/" + name + "/thumb.jpg";
    if (withSmaller) {
        out.thumb256URL = "/w/" + name + "/thumb256.jpg";
        out.image1024URL = "/w/" + name + "/image1024.jpg";
    }
    out.filename = name + ".jpg";
    out.width = 900;
    out.height = 600;
    out.byteSize = 4096;
    if (withDate) out.captureDate = Date{} + std::chrono::seconds(1'700'000'000);
    return out;
}

TEST(GalleryRecords, ZonesAndGalleryRecord) {
    auto shareID = GalleryRecords::galleryRecordID(PublishDestination::iCloudShare, "ABC");
    EXPECT_EQ(shareID.recordName, "ABC");
    EXPECT_EQ(shareID.zoneID.zoneName, "VTGallery-ABC");
    EXPECT_EQ(shareID.zoneID.ownerName, cloud::defaultOwnerName);
    auto webID = GalleryRecords::galleryRecordID(PublishDestination::publicWeb, "ABC");
    // A public web gallery goes into the default zone, while a shared one gets a zone named after
    // its id: ABC gives VTGallery-ABC.
    EXPECT_TRUE(webID.zoneID.isDefaultZone());

    Date now = Date{} + std::chrono::seconds(5);
    auto gallery = GalleryRecords::makeGalleryRecord(webID, "Trip", 2, now, "/w/a/thumb.jpg");
    EXPECT_EQ(gallery.recordType(), "Gallery");
    EXPECT_EQ(*gallery.get<std::string>("title"), "Trip");
    EXPECT_EQ(*gallery.get<std::int64_t>("photoCount"), 2);
    EXPECT_EQ(*gallery.get<Date>("publishedAt"), now);
    EXPECT_EQ(gallery.get<cloud::Asset>("coverThumb")->fileURL(), "/w/a/thumb.jpg");
    EXPECT_EQ(*gallery.get<std::int64_t>("schemaVersion"), 1);
}

TEST(GalleryRecords, PhotoRecordsSkipFailedPhotosAndOmitAbsentFields) {
    auto galleryID = GalleryRecords::galleryRecordID(PublishDestination::iCloudShare, "G");
    // The empty entry stands for a photo whose export failed. It gets no record, yet still counts
    // when positions in this list are reported.
    std::vector<std::optional<PublishExportOutput>> outputs = {output("a", true, true), std::nullopt,
                                                              output("c", false, false)};
    auto photos = GalleryRecords::makePhotoRecords(galleryID, outputs);
    ASSERT_EQ(photos.records.size(), 2u);
    ASSERT_EQ(photos.indexByName.size(), 2u);

    const auto& first = photos.records[0];
    const auto& second = photos.records[1];
    EXPECT_EQ(first.recordType(), "Photo");
    EXPECT_EQ(first.recordID().zoneID, galleryID.zoneID);
    EXPECT_EQ(first.recordID().recordName.size(), 36u);
    EXPECT_EQ(photos.indexByName.at(first.recordID().recordName), 0u);
    // indexByName leads back to the position in outputs, whereas sortOrder numbers the records
    // without gaps: photo c is input 2 but sorts as 1.
    EXPECT_EQ(photos.indexByName.at(second.recordID().recordName), 2u);
    EXPECT_EQ(*first.get<std::int64_t>("sortOrder"), 0);
    EXPECT_EQ(*second.get<std::int64_t>("sortOrder"), 1);

    const auto* reference = first.get<cloud::Reference>("gallery");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->recordID, galleryID);
    // In CloudKit this action makes the deletion of the gallery record take its photo records
    // along.
    EXPECT_EQ(reference->action, cloud::Reference::Action::deleteSelf);

    EXPECT_TRUE(first.get<cloud::Asset>("thumb256"));
    EXPECT_TRUE(first.get<cloud::Asset>("image1024"));
    EXPECT_TRUE(first.get<Date>("captureDate"));
    // output() never sets image2048URL, so that field is missing whatever its flags say.
    for (const char* key : {"thumb256", "image1024", "image2048", "captureDate"})
        EXPECT_FALSE(second.field(key)) << key;
    EXPECT_EQ(second.get<cloud::Asset>("image")->fileURL(), "/w/c/c.jpg");
    EXPECT_EQ(*second.get<std::string>("filename"), "c.jpg");
    EXPECT_EQ(*second.get<std::int64_t>("width"), 900);
    EXPECT_EQ(*second.get<std::int64_t>("height"), 600);
    EXPECT_EQ(*second.get<std::int64_t>("byteSize"), 4096);
    EXPECT_EQ(*second.get<std::int64_t>("schemaVersion"), 1);
}

}  // namespace
}  // namespace vt
