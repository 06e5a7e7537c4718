// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTestSupport.h"

#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;
using Match = VTPublishedGalleryRecord::Match;

// Checks how a published gallery recognises the photos it was made from, and how its record is
// read and written. The source lists are first turned into a match of three sets, and lookups then
// run against those sets. The decoding test feeds in fields of the wrong shape and checks which
// are repaired, which are dropped and which are removed on writing.
TEST(VTPublishedGalleryRecordTests, MatchSetsAndLookups) {
    VTPublishedGalleryRecord g;
    g.sourcePaths = {"/p/a.jpg", "/p/b.jpg"};
    // Names and asset IDs belong together by index. "a.jpg" has an ID and so is left out of the
    // names, "b.jpg" has an empty ID and is kept, and the third pair is empty on both sides.
    // "ID-D" counts although the names list ends before it.
    g.sourceNames = {"a.jpg", "b.jpg", ""};
    g.sourceAssetIDs = {"ID-A", "", "", "ID-D"};
    const Match m = g.match();
    EXPECT_EQ(m.paths, (std::set<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_EQ(m.assetIDs, (std::set<std::string>{"ID-A", "ID-D"}));
    EXPECT_EQ(m.namesWithoutAssetID, (std::set<std::string>{"b.jpg"}));

    // A known path is enough, then a known asset ID, compared with its case. The name decides only
    // for a photo that has no ID of its own, and an empty name matches nothing.
    const struct {
        std::string path;
        std::optional<std::string> assetID, name;
        bool matches;
    } cases[] = {
        {"/p/a.jpg", std::nullopt, std::nullopt, true},
        {"/q/a.jpg", std::nullopt, std::nullopt, false},
        {"/q/x.jpg", "ID-D", std::nullopt, true},
        {"/q/x.jpg", "id-d", std::nullopt, false},
        {"/q/x.jpg", std::nullopt, "b.jpg", true},
        {"/q/x.jpg", "ID-Z", "b.jpg", false},  // another photo of the same name
        {"/p/b.jpg", "ID-Z", "b.jpg", true},   // its path still counts
        {"/q/a.jpg", std::nullopt, "a.jpg", false},  // published with an asset ID: no match by name
        {"/q/x.jpg", std::nullopt, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.matches(c.path, c.assetID, c.name), c.matches)
            << c.path << " " << c.assetID.value_or("-") << " " << c.name.value_or("-");

    Match other;
    EXPECT_TRUE(other.isEmpty());
    other.namesWithoutAssetID.insert("c.jpg");
    other.formUnion(m);
    EXPECT_FALSE(other.isEmpty());
    EXPECT_EQ(other.paths, m.paths);
    EXPECT_EQ(other.namesWithoutAssetID, (std::set<std::string>{"b.jpg", "c.jpg"}));
}

TEST(VTPublishedGalleryRecordTests, DecodingAndClearingOptionalFields) {
    // The prefix alone leaves an empty gallery ID, which is refused.
    EXPECT_FALSE(VTPublishedGalleryRecord::initFromRecord(
        cloud::Record("VTPublishedGallery", cloud::RecordID("gallery-", kLibraryZone))));
    EXPECT_FALSE(VTPublishedGalleryRecord::initFromRecord(
        cloud::Record("VTAsset", cloud::RecordID("gallery-g1", kLibraryZone))));

    cloud::Record r("VTPublishedGallery", cloud::RecordID("gallery-g1", kLibraryZone));
    // The ID in the record name wins over this field, and apply later overwrites the field with
    // "g1".
    r.set("galleryID", std::string("other"));
    // A lone string is read as a list of one, while a number in a list's place gives an empty
    // list.
    r.set("sourcePaths", std::string("/p/only.jpg"));
    r.set("sourceNames", std::int64_t{4});
    r.set("zoneName", std::string("z"));
    r.set("linkAccess", std::string("anyoneWithLink"));
    r.set("createdAt", at(99));
    auto g = VTPublishedGalleryRecord::initFromRecord(r);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->galleryID, "g1");
    EXPECT_EQ(g->sourcePaths, std::vector<std::string>{"/p/only.jpg"});
    EXPECT_TRUE(g->sourceNames.empty());
    EXPECT_EQ(g->schemaVersion, 1);

    g->zoneName.reset();
    g->linkAccess.reset();
    g->apply(r);
    EXPECT_FALSE(r.field("zoneName"));
    EXPECT_FALSE(r.field("linkAccess"));
    EXPECT_EQ(*r.get<std::string>("galleryID"), "g1");
    // An empty list is written as an empty list, unlike the optional texts above, whose fields are
    // removed.
    EXPECT_EQ(*r.get<cloud::StringList>("photoRecordNames"), cloud::StringList{});
    EXPECT_EQ(g->makeRecord(kLibraryZone).recordID(), r.recordID());
}

}  // namespace
}  // namespace vt
