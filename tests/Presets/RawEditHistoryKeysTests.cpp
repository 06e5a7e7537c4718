// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include "Platform/Files/Paths.h"

namespace vt::test {
namespace {

using namespace RawEditHistory;

TEST(RawEditHistoryKeys, PathHashFolderNames) {
    struct Case {
        std::string path;
        std::string folderName;
    };
    // Three spellings of one path must lead to one folder, or the history of an image would depend
    // on how its path was written.
    const Case cases[] = {
        {"/tmp/a.dng", "2f0ca2206d887cf4"},
        {"/tmp/./b/../a.dng", "2f0ca2206d887cf4"},  // standardized first
        {"/tmp//a.dng", "2f0ca2206d887cf4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathHashFolder(c.path), platform::Paths::appSupportFolder() / "EditHistory" / c.folderName);
    }
    EXPECT_EQ(pathHash(""), 0x14650fb0739d0383ULL);
}

TEST(RawEditHistoryKeys, AssetFolderIsUpperCaseCanonicalUUID) {
    // The ID is given in lower case on purpose: the folder name comes from the parsed value, not
    // from the text it was read from.
    const UUID id = *UUID::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(assetFolder(id).filename(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(assetFolder(id).parent_path(), rootFolder());
}

TEST(RawEditHistoryKeys, VersionFileNames) {
    TempDir dir;
    struct Case {
        std::string savedAt;
        std::vector<std::string> taken;
        std::string expected;
    };
    // The name is the time in milliseconds since 1970 as 16 hexadecimal digits. One millisecond
    // after the start gives ...0001, and an earlier moment is held at zero. If the name is taken,
    // the number goes up by one, from ...6be4 to ...6be5.
    const Case cases[] = {
        {"2025-01-31T09:15:02.5Z", {}, "00000194bba46be4.json"},
        {"2025-01-31T09:15:02.5Z", {"00000194bba46be4.json"}, "00000194bba46be5.json"},
        // Only version names count as taken: a thumbnail of that name does not.
        {"2025-01-31T09:15:02.5Z", {"00000194bba46be4.png"}, "00000194bba46be4.json"},
        {"1969-12-31T23:59:59Z", {}, "0000000000000000.json"},
        {"1970-01-01T00:00:00.001Z", {}, "0000000000000001.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedAt);
        // All cases share one folder, so names taken in an earlier case have to be removed first.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        for (const std::string& name : c.taken) writeFile(dir / name, "{}");
        EXPECT_EQ(versionFileURL(dir.path(), isoDate(c.savedAt)), dir / c.expected);
    }
}

TEST(RawEditHistoryKeys, AfterSixtyFourTakenNamesAUUIDName) {
    TempDir dir;
    const Date t = isoDate("2025-01-31T09:15:02.5Z");
    for (std::uint64_t i = 0; i < 64; ++i) {
        char name[32];
        // Builds the same 16 digits as the store, from ...6be4 up to ...6c23, which is 63 higher.
        // Every name that is tried is then taken.
        std::snprintf(name, sizeof name, "%016llx.json", 0x194bba46be4ULL + i);
        writeFile(dir / name, "{}");
    }
    const fs::path url = versionFileURL(dir.path(), t);
    EXPECT_EQ(url.extension(), ".json");
    const std::optional<UUID> id = UUID::parse(url.stem().string());
    ASSERT_TRUE(id);
    // Parsing alone would accept other spellings, so the text is also compared with the canonical
    // form.
    EXPECT_EQ(url.stem().string(), id->string());
}

class RawEditHistoryAssetIDTest : public EditHistoryTest {};

TEST_F(RawEditHistoryAssetIDTest, SidecarAssetIDIsTrimmedAndParsed) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" \n3f2504e0-4f89-41d3-9a0c-0305e82c3301\t\n", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"not a uuid", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The file need not exist, since the ID comes only from the metadata this service returns.
        // Missing, empty and malformed texts all have to end as no ID instead of an error.
        RawEditHistoryServices services;
        services.sidecarMetadata = [&](const fs::path&) {
            XMPMetadata metadata;
            metadata.vtAssetID = c.text;
            return std::optional<XMPMetadata>(metadata);
        };
        setServices(services);
        const std::optional<UUID> id = sidecarAssetID("/photos/a.dng");
        EXPECT_EQ(id ? std::optional<std::string>(id->string()) : std::nullopt, c.expected);
    }
}

TEST_F(RawEditHistoryAssetIDTest, FoundIDsAreCachedPerStandardizedPathMissesAreAskedAgain) {
    int calls = 0;
    std::optional<UUID> answer;
    setAssetIDResolver([&](const fs::path& image) {
        ++calls;
        EXPECT_EQ(image, "/photos/./a.dng");  // the caller's URL, unchanged
        return answer;
    });
    // Nothing is found yet and nothing is remembered, so each of the two calls reaches the
    // resolver. An image that gets its ID later is thus still recognized.
    EXPECT_FALSE(assetID("/photos/./a.dng"));
    EXPECT_FALSE(assetID("/photos/./a.dng"));
    EXPECT_EQ(calls, 2);

    answer = UUID::random();
    EXPECT_EQ(assetID("/photos/./a.dng"), answer);
    // This resolver finds nothing, so the ID below can come only from the cache. Setting a new
    // resolver does not empty it.
    setAssetIDResolver([&](const fs::path&) {
        ++calls;
        return std::optional<UUID>();
    });
    // Another spelling than the one that was stored, yet both standardize to the same path. The
    // count stays at 3: two misses and one hit.
    EXPECT_EQ(assetID("/photos/a.dng"), answer);
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace vt::test
