// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/PublishedGalleryEntry.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks how a published gallery is read, written and matched, together with its web address and
// the error and phase types used while publishing. Most entry tests start from a JSON text, decode
// it through this helper and compare the entry or what it turns into: JSON again, a cloud record
// or a set of photo matches. Text that fails to parse is reported as a test failure, while valid
// JSON that is no valid entry returns nullopt, so tests can expect a refusal. JSON input is strict
// about unknown values, whereas a record falls back to defaults.
std::optional<PublishedGalleryEntry> decode(const std::string& json) {
    auto value = platform::parseJSON(json);
    EXPECT_TRUE(value.ok()) << json;
    return value ? PublishedGalleryEntry::fromJSONValue(*value) : std::nullopt;
}

// Holds the required fields without braces, so a test can append more fields after a comma before
// closing the object.
const std::string kBase = R"("id":"G1","title":"T","createdAt":"2024-05-01T09:03:04Z","link":"https://x.test/g")";

TEST(PublishedGalleryEntry, MinimalObjectGetsDefaults) {
    auto entry = decode("{" + kBase + "}");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->photoRecordNames.empty());
    EXPECT_EQ(entry->photoCount, 0);
    EXPECT_EQ(entry->sizeOption, PublishSizeOption::web);
    EXPECT_EQ(entry->kind, PublishedGalleryKind::webLink);
    // Every optional field has to be absent, not just empty, because later tests tell the two
    // apart.
    EXPECT_FALSE(entry->zoneName || entry->linkAccess || entry->sourcePaths || entry->sourceAssetIDs ||
                 entry->sourceNames);
    EXPECT_EQ(entry->createdAt, *platform::parseISO8601("2024-05-01T09:03:04Z"));
}

// Each row appends one piece of JSON to the required fields. A bad value in an optional field
// refuses the whole entry instead of being dropped, while an unknown key is ignored.
TEST(PublishedGalleryEntry, DecodingTable) {
    struct Case {
        std::string extra;
        bool decodes;
        std::int64_t photoCount;
        std::optional<std::vector<std::string>> sourceNames;
    };
    using Names = std::vector<std::string>;
    // Without photoCount the record names are counted, so three names give 3, but an explicit 7
    // wins. Missing source names come from the last part of each path, so /p/x.jpg gives x.jpg,
    // and names that are present are kept as they are.
    const Case cases[] = {
        {R"("photoRecordNames":["a","b","c"])", true, 3, std::nullopt},
        {R"("photoRecordNames":["a","b","c"],"photoCount":7)", true, 7, std::nullopt},
        {R"("sourcePaths":["/p/x.jpg","/q/y.CR3"])", true, 0, Names{"x.jpg", "y.CR3"}},
        {R"("sourcePaths":[])", true, 0, Names{}},
        {R"("sourcePaths":["/p/x.jpg"],"sourceNames":["other"])", true, 0, Names{"other"}},
        {R"("kind":"gallery2")", false, 0, std::nullopt},
        {R"("sizeOption":"huge")", false, 0, std::nullopt},
        {R"("linkAccess":"everyone")", false, 0, std::nullopt},
        {R"("photoCount":"3")", false, 0, std::nullopt},
        {R"("sourceNames":[1])", false, 0, std::nullopt},
        {R"("unknownKey":42)", true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto entry = decode("{" + kBase + "," + c.extra + "}");
        ASSERT_EQ(entry.has_value(), c.decodes) << c.extra;
        // A refused entry has no fields to compare; the assertion above has already confirmed that
        // the refusal was expected.
        if (!entry) continue;
        EXPECT_EQ(entry->photoCount, c.photoCount) << c.extra;
        EXPECT_EQ(entry->sourceNames, c.sourceNames) << c.extra;
    }
    // The creation date is required and the link has to be a URL; either problem refuses the
    // entry.
    EXPECT_FALSE(decode(R"({"id":"G1","title":"T","link":"https://x.test/g"})"));
    EXPECT_FALSE(decode(R"({"id":"G1","title":"T","createdAt":"2024-05-01T09:03:04Z","link":"not a url"})"));
}

TEST(PublishedGalleryEntry, EncodingRoundTripsAndOmitsAbsentOptionals) {
    auto entry = *decode("{" + kBase + "}");
    Value value = entry.toJSONValue();
    // Absent optionals must leave no key at all in the JSON.
    for (const char* key : {"zoneName", "linkAccess", "sourcePaths", "sourceAssetIDs", "sourceNames"})
        EXPECT_FALSE(value.find(key)) << key;
    auto text = platform::toJSON(value);
    EXPECT_EQ(decode(text), entry);

    entry.kind = PublishedGalleryKind::iCloudShare;
    entry.zoneName = "VTGallery-G1";
    entry.linkAccess = PublishLinkAccess::invitedOnly;
    entry.sourcePaths = std::vector<std::string>{"/a/b.jpg"};
    entry.sourceAssetIDs = std::vector<std::string>{""};
    entry.sourceNames = std::vector<std::string>{"b.jpg"};
    // With every optional set, the trip through text must give back an equal entry.
    EXPECT_EQ(decode(platform::toJSON(entry.toJSONValue())), entry);
}

// Turns an entry into a record and back. The trip is not exact for the source lists, and unknown
// values from a record are replaced instead of refused.
TEST(PublishedGalleryEntry, RecordMapping) {
    auto entry = *decode("{" + kBase + R"(,"photoRecordNames":["r1"],"kind":"publicWeb"})");
    auto record = entry.galleryRecord("device-1");
    EXPECT_EQ(record.galleryID, "G1");
    EXPECT_EQ(record.kind, "publicWeb");
    EXPECT_EQ(record.sizeOption, "web");
    EXPECT_EQ(record.publisherDeviceID, "device-1");
    EXPECT_EQ(record.schemaVersion, 1);
    EXPECT_FALSE(record.linkAccess);

    auto back = PublishedGalleryEntry::initFromRecord(record);
    ASSERT_TRUE(back);
    // Absent source arrays come back present and empty.
    EXPECT_NE(*back, entry);
    EXPECT_EQ(back->sourceNames, std::vector<std::string>{});
    back->sourcePaths.reset();
    back->sourceAssetIDs.reset();
    back->sourceNames.reset();
    EXPECT_EQ(*back, entry);

    // The same three values refuse an entry in JSON. From a record, the kind falls back to
    // publicWeb, the size to web, and the access is left out.
    record.kind = "gallery2";
    record.sizeOption = "huge";
    record.linkAccess = "everyone";
    back = PublishedGalleryEntry::initFromRecord(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, PublishedGalleryKind::publicWeb);
    EXPECT_EQ(back->sizeOption, PublishSizeOption::web);
    EXPECT_FALSE(back->linkAccess);

    record.link = "no link";
    // The link has no fallback, so a bad one still refuses the record.
    EXPECT_FALSE(PublishedGalleryEntry::initFromRecord(record));
}

// Names and asset IDs are paired by position. A name whose photo has an asset ID is left out of
// namesWithoutAssetID, as "a" is because it stands beside X.
TEST(PublishedGalleryEntry, PhotoMatchAndWebKinds) {
    PublishedGalleryEntry entry;
    entry.sourcePaths = std::vector<std::string>{"/p/a.jpg"};
    entry.sourceNames = std::vector<std::string>{"a", "b", ""};
    entry.sourceAssetIDs = std::vector<std::string>{"X", ""};
    auto match = entry.photoMatch();
    EXPECT_EQ(match.paths, std::set<std::string>{"/p/a.jpg"});
    EXPECT_EQ(match.assetIDs, std::set<std::string>{"X"});
    EXPECT_EQ(match.namesWithoutAssetID, std::set<std::string>{"b"});

    // There are now more asset IDs than names. Z has no name beside it and still has to be among
    // the IDs to match.
    entry.sourceAssetIDs = std::vector<std::string>{"X", "", "Y", "Z"};
    match = entry.photoMatch();
    EXPECT_EQ(match.assetIDs, (std::set<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(match.namesWithoutAssetID, std::set<std::string>{"b"});

    for (auto kind : {PublishedGalleryKind::webLink, PublishedGalleryKind::publicWeb, PublishedGalleryKind::iCloudShare}) {
        entry.kind = kind;
        EXPECT_EQ(entry.isWebGallery(), kind != PublishedGalleryKind::iCloudShare);
    }
}

TEST(PublishedGalleryEntry, PublicWebURL) {
    const std::string& base = PublishedGalleryEntry::publicWebBaseURL();
    EXPECT_EQ(base.substr(base.size() - 9), "/gallery/");
    // Production is the plain address; only the development environment is named in the query.
    EXPECT_EQ(PublishedGalleryEntry::publicWebURL("ABC", CloudKitEnvironment::production), base + "?g=ABC");
    EXPECT_EQ(PublishedGalleryEntry::publicWebURL("ABC", CloudKitEnvironment::development),
              base + "?g=ABC&env=development");
}

TEST(PublishedGalleryEntry, GalleryBaseAddressComesFromCloudSettings) {
    // The process ID in the folder name keeps test runs at the same time from sharing a settings
    // file.
    auto folder = std::filesystem::temp_directory_path() / ("vt-publish-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = folder / "cloud.json";
    ASSERT_TRUE(platform::atomicWrite(file, R"({"galleryBaseAddress":"https://photos.example/"})").ok());
    // The trailing slash is dropped on loading, so a path can be appended without doubling it.
    EXPECT_EQ(cloud::CloudSettings::load(file).galleryBaseAddress, "https://photos.example");
    ASSERT_TRUE(platform::atomicWrite(file, "{}").ok());
    // A settings file without the key gives the built-in default.
    EXPECT_EQ(cloud::CloudSettings::load(file).galleryBaseAddress, "http://127.0.0.1:8787");
    std::filesystem::remove_all(folder);
}

// A wait is rounded up to whole seconds, so 12.2 becomes 13 and nobody is told to retry too early.
// A wait of zero reads the same as no wait at all.
TEST(PublishError, Texts) {
    EXPECT_EQ(PublishError::network(12.2).errorDescription(), "The server asked to try again in 13 seconds.");
    const std::string plain = "Couldn't reach the server. Check the connection and try again.";
    EXPECT_EQ(PublishError::network(0).errorDescription(), plain);
    EXPECT_EQ(PublishError::network().errorDescription(), plain);
    EXPECT_EQ(PublishError::notSignedIn().errorDescription(), "Sign in to the cloud store to publish galleries.");
    EXPECT_EQ(PublishError::quotaExceeded().errorDescription(), "Not enough online storage to publish this gallery.");
    EXPECT_EQ(PublishError::cancelled().errorDescription(), "Publishing was cancelled.");
    EXPECT_EQ(PublishError::underlying("disk full").errorDescription(), "disk full");
}

TEST(PublishPhase, Equality) {
    EXPECT_EQ(PublishPhase::uploading(0.5), PublishPhase::uploading(0.5));
    EXPECT_NE(PublishPhase::uploading(0.5), PublishPhase::uploading(0.6));
    EXPECT_NE(PublishPhase::failed("a"), PublishPhase::failed("b"));
    EXPECT_NE(PublishPhase::done(), PublishPhase::waiting());
    // Payloads of other cases do not count.
    EXPECT_EQ((PublishPhase{PublishPhase::Kind::done, 0.3, "x"}), PublishPhase::done());
}

}  // namespace
}  // namespace vt
