// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Pins the text forms of zone names and record names, which have to be built and parsed by the
// same rules. Zone names are checked for their proxy counterpart and for being a shared folder's
// zone. Record names are built from fixed UUIDs, parsed back, and then damaged in small ways that
// each parser must refuse. Names with UUIDs are strict in form, while gallery names take any
// identifier that is not empty.
const UUID kAsset = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const UUID kDevice = *UUID::parse("FFEEDDCC-BBAA-4099-8877-665544332211");

TEST(VTRecordNamesTests, ZoneNames) {
    const std::string shared = "shared-" + kAsset.string();
    // A shared folder's zone is its own proxy zone, and a zone that already is a proxy zone stays
    // as it is. Other names get "-proxies" appended. "shared-" counts as shared only with a UUID
    // after it, which is why the bare prefix ends up with two dashes.
    const struct {
        std::string zone;
        std::string proxyZone;
        bool sharedFolder;
    } cases[] = {
        {"VantrelLibrary", "VantrelLibrary-proxies", false},
        {"VantrelLibrary-proxies", "VantrelLibrary-proxies", false},
        {shared, shared, true},
        {"shared-" + kAsset.lowercaseString(), "shared-" + kAsset.lowercaseString(), true},
        {"shared-not-a-uuid", "shared-not-a-uuid-proxies", false},
        {"shared-", "shared--proxies", false},
        {kAsset.string(), kAsset.string() + "-proxies", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(VTSchema::proxyZoneName(c.zone), c.proxyZone);
        EXPECT_EQ(VTSchema::isSharedFolderZone(c.zone), c.sharedFolder);
    }
    EXPECT_EQ(VTSchema::sharedZoneName(kAsset), shared);
    // Lower case is read here, though the name built from the same UUID is in upper case.
    EXPECT_EQ(VTSchema::folderIDFromSharedZoneName("shared-" + kAsset.lowercaseString()), kAsset);
    EXPECT_TRUE(VTSchema::isProxyZone("x-proxies"));
    EXPECT_FALSE(VTSchema::isProxyZone("VantrelLibrary"));
    // Two headers each offer this URI, and they have to agree.
    EXPECT_EQ(VTSchema::xmpNamespaceURI, VTXMPDocument::vtNamespaceURI);
}

TEST(VTRecordNamesTests, UUIDRecordNamesParseOnlyTheirOwnForm) {
    using Parser = std::optional<UUID> (*)(std::string_view);
    // Each row pairs a parser with its builder, so the same checks run on each kind of name.
    const struct {
        const char* prefix;
        Parser parse;
        std::string (*build)(const UUID&);
    } kinds[] = {
        {"asset-", VTAssetID::parseAssetRecordName, VTAssetID::assetRecordName},
        {"folder-", VTAssetID::parseFolderRecordName, VTAssetID::folderRecordName},
        {"proxy-", VTAssetID::parseProxyRecordName, VTAssetID::proxyRecordName},
        {"history-", VTAssetID::parseHistoryRecordName, VTAssetID::historyRecordName},
        {"orig-", VTAssetID::parseOriginalPayloadRecordName, VTAssetID::originalPayloadRecordName},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.prefix);
        const std::string prefix = kind.prefix;
        EXPECT_EQ(kind.build(kAsset), prefix + kAsset.string());
        // Either case reads; the name is rebuilt in upper case.
        auto parsed = kind.parse(prefix + kAsset.lowercaseString());
        ASSERT_EQ(parsed, kAsset);
        EXPECT_EQ(kind.build(*parsed), prefix + kAsset.string());
        // In order: no UUID at all, a space after, a space before, one digit short, and braces
        // around the UUID. The whole name has to fit, not just a part of it.
        for (const std::string& bad : {prefix, prefix + kAsset.string() + " ", " " + prefix + kAsset.string(),
                                       prefix + kAsset.string().substr(1), prefix + "{" + kAsset.string() + "}"})
            EXPECT_EQ(kind.parse(bad), std::nullopt) << bad;
        for (const auto& other : kinds) {
            // This compares pointers, which is enough to skip the same row because both loops walk
            // the same array.
            if (other.prefix == kind.prefix) continue;
            EXPECT_EQ(other.parse(prefix + kAsset.string()), std::nullopt) << other.prefix;
        }
    }
}

TEST(VTRecordNamesTests, GalleryNamesKeepAnyNonEmptyIdentifier) {
    EXPECT_EQ(VTAssetID::galleryRecordName("My gallery"), "gallery-My gallery");
    EXPECT_EQ(VTAssetID::parseGalleryRecordName("gallery-"), std::nullopt);
    EXPECT_EQ(VTAssetID::parseGalleryRecordName("galleryX"), std::nullopt);
    EXPECT_EQ(VTAssetID::parseGalleryRecordName("gallery-x"), "x");
    // The identifier is kept as text even when it looks like a UUID, so its lower case stays.
    EXPECT_EQ(VTAssetID::parseGalleryRecordName("gallery-" + kAsset.lowercaseString()), kAsset.lowercaseString());
}

TEST(VTRecordNamesTests, OriginalRequestNames) {
    const std::string name = VTAssetID::originalRequestRecordName(kAsset, kDevice);
    EXPECT_EQ(name, "origreq-" + kAsset.string() + "-" + kDevice.string());
    // 8 characters of prefix, 36 for each UUID and one dash between them make 81.
    EXPECT_EQ(name.size(), 81u);
    auto parsed = VTAssetID::parseOriginalRequestRecordName(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, kAsset);
    EXPECT_EQ(parsed->second, kDevice);

    std::string wrongSeparator = name;
    wrongSeparator[8 + 36] = '_';
    // The first two are one character too short and too long. The others fail on the separator,
    // the prefix, and a last character that is no hex digit although the length is still 81.
    for (const std::string& bad : {name.substr(0, 80), name + "0", wrongSeparator, "orig-" + name.substr(8),
                                   "origreq-" + kAsset.string() + "-" + kDevice.string().substr(0, 35) + "G"})
        EXPECT_EQ(VTAssetID::parseOriginalRequestRecordName(bad), std::nullopt) << bad;
    // A payload name is not a request name and the other way round.
    EXPECT_EQ(VTAssetID::parseOriginalPayloadRecordName(name), std::nullopt);
}

}  // namespace
}  // namespace vt
