// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/XMPVocabulary.h"

#include <gtest/gtest.h>

#include <set>

namespace vt {
namespace {

// The join is plain concatenation: an empty name leaves the bare prefix, and a name that already
// has a prefix gets a second one. Callers must pass unqualified names.
TEST(XMPVocabularyTests, PathsJoinPrefixAndNameUnchanged) {
    EXPECT_EQ(XMPPath::crs(""), "crs:");
    EXPECT_EQ(XMPPath::iptc(""), "Iptc4xmpCore:");
    EXPECT_EQ(XMPPath::xmp("xmp:Rating"), "xmp:xmp:Rating");
    EXPECT_EQ(XMPPath::crs("Exposure2012"), "crs:Exposure2012");
    EXPECT_EQ(XMPPath::photoshop("Credit"), "photoshop:Credit");
    EXPECT_EQ(XMPPath::dc("title"), "dc:title");
}

// The first and last entries pin the order as well as the content. Adding a property means
// changing both counts here.
TEST(XMPVocabularyTests, CameraRawPropertiesAreTheFixedDistinctList) {
    const auto& all = CameraRawProperty::all;
    EXPECT_EQ(all.size(), 140u);
    EXPECT_EQ(all.front(), "Version");
    EXPECT_EQ(all.back(), "PBPreserveHighlights");
    // A set drops duplicates, so an equal size shows that each name occurs once.
    EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), 140u);
    EXPECT_EQ(CameraRawProperty::orientation, TIFFProperty::orientation);
}

TEST(XMPVocabularyTests, NamespacesAreDistinctAndEndWithSlash) {
    std::set<std::string_view> seen;
    for (auto uri : XMPNamespace::all) {
        EXPECT_TRUE(uri.ends_with("/")) << uri;
        // The second member is false when the URI was already in the set.
        EXPECT_TRUE(seen.insert(uri).second) << uri;
    }
    EXPECT_EQ(XMPNamespace::all.back(), XMPNamespace::vt);
    EXPECT_EQ(VantrelProperty::qualifiedAssetID, "vt:AssetID");
    EXPECT_EQ(TIFFProperty::qualifiedOrientation, "tiff:Orientation");
}

}  // namespace
}  // namespace vt
