// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewFileName.h"
#include "Cache/FavoritePreviews/FavoritePreviewFiles.h"
#include "Cache/FavoritePreviews/FavoritePreviewIndex.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Image/ImageFormat.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Small and uniform, because the tests care about whether a picture was stored, replaced or
// deleted. Exact comparison after a round trip works because the mosaic is stored as PNG, which is
// lossless.
platform::Picture solidPicture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto buffer = platform::PictureBuffer::allocate(8, 8, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            buffer.row(y)[x * 3] = r;
            buffer.row(y)[x * 3 + 1] = g;
            buffer.row(y)[x * 3 + 2] = b;
        }
    return std::move(buffer).freeze(platform::ColorSpace::sRGB());
}

TEST(FavoritePreviewFileName, HashStartsFromItsOwnBasisAndFormatsSixteenDigits) {
    // Nothing hashed: the basis itself, which is not FNV's usual 0xcbf29ce484222325.
    EXPECT_EQ(favoritePreviewBaseName(""), "14650fb0739d0383");
    // "/a" by hand: basis ^ 0x2f = 0x14650fb0739d03ac; x 0x100000001b3 mod 2^64 =
    // 0x44bd54d473cd3d44; ^ 0x61 = 0x44bd54d473cd3d25; x 0x100000001b3 = 0x9af44a00c5bee5df.
    EXPECT_EQ(favoritePreviewPathHash("/a"), 0x9af44a00c5bee5dfULL);
    // The base name is the hash above written as lowercase hexadecimal, without prefix or
    // extension.
    EXPECT_EQ(favoritePreviewBaseName("/a"), "9af44a00c5bee5df");
    EXPECT_EQ(favoritePreviewBaseName("/Users/anna/Pictures"), "b6233347f435f4d3");
    // The bytes hashed are UTF-8.
    EXPECT_EQ(favoritePreviewBaseName("/home/anna/Photos/\u00c9t\u00e9 2023"), "c09cce089f8a7266");
}

TEST(FavoritePreviewFileName, SpellingsOfOneFolderNameTheSameFiles) {
    const fs::path directory = "/prefs/FavoritePreviews";
    // The key is made first and the file name from the key. Hashing the spelling directly would
    // give "/a" and "/a/" different names, and a preview would be lost whenever a caller wrote the
    // path another way.
    const fs::path plain = FavoriteThumbnailStore::previewFileURL(FavoriteThumbnailStore::folderKey("/a"), directory);
    EXPECT_EQ(plain, directory / "9af44a00c5bee5df");
    for (const char* spelling : {"/a/", "/a/.", "/a/b/..", "/./a//"})
        EXPECT_EQ(FavoriteThumbnailStore::previewFileURL(FavoriteThumbnailStore::folderKey(spelling), directory), plain)
            << spelling;
    // By default the files live in Application Support.
    EXPECT_EQ(FavoriteThumbnailStore::previewFileURL("/a"),
              platform::Paths::applicationSupport() / "Plumbrook" / "FavoritePreviews" / "9af44a00c5bee5df");
}

TEST(FavoritePreviewIndex, RoundTripsAndReadsWhatOtherWritersLeave) {
    // The byte total is beyond the range of 32 bits, so a narrower integer anywhere on the way
    // would show up here. The comparison below also fixes the key order and the absence of spaces.
    const std::string text = encodeFavoritePreviewIndex("/a", 12, 5'000'000'000LL);
    EXPECT_EQ(text, R"({"bytes":5000000000,"count":12,"path":"/a"})");
    const auto parsed = parseFavoritePreviewIndex(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->photoCount, 12);
    EXPECT_EQ(parsed->totalBytes, 5'000'000'000LL);

    // An empty count means that the whole text must be rejected. An empty bytes value beside a
    // count means that the index is accepted with its total unknown.
    struct Case {
        const char* text;
        std::optional<std::int64_t> count;
        std::optional<std::int64_t> bytes;
    };
    // The count is required and must be a number, with 3.0 accepted as 3. A missing or mistyped
    // total costs only the total, and unknown keys are ignored.
    const std::vector<Case> cases = {
        {R"({"count": 3})", 3, std::nullopt},
        {R"({"count": 3, "bytes": "many"})", 3, std::nullopt},
        {R"({"count": 3.0, "bytes": 10.0, "path": "/x", "extra": true})", 3, 10},
        {R"({"bytes": 10})", std::nullopt, std::nullopt},
        {R"({"count": "3", "bytes": 10})", std::nullopt, std::nullopt},
        {R"([1, 2])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto index = parseFavoritePreviewIndex(c.text);
        ASSERT_EQ(index.has_value(), c.count.has_value()) << c.text;
        // A rejected text has no fields to compare, and reading through the empty optional would
        // be undefined.
        if (!index) continue;
        EXPECT_EQ(index->photoCount, *c.count) << c.text;
        EXPECT_EQ(index->totalBytes, c.bytes) << c.text;
    }
}

TEST(FavoritePreviewIndex, LoadPersistedIndexGivesMinusOneForMissingBytes) {
    test::TempDir directory;
    const fs::path folder = "/photos/trip";
    const auto base = FavoriteThumbnailStore::previewFileURL(folder, directory.path());
    // The suffix is appended to the base name, which has no extension of its own. The lookup below
    // spells the folder with a trailing slash and must still reach this file.
    test::writeFile(fs::path(base.string() + ".json"), R"({"path":"/photos/trip","count":7})");
    // The pair has no room for an absent total, so -1 stands for it and stays distinct from a real
    // total of 0.
    EXPECT_EQ(FavoriteThumbnailStore::loadPersistedIndex("/photos/trip/", directory.path()),
              std::make_pair(std::int64_t(7), std::int64_t(-1)));
    // Overwrites the same file with an index that has a total but no count. That gives no result
    // at all, just like the folder below for which no file exists.
    test::writeFile(fs::path(base.string() + ".json"), R"({"path":"/photos/trip","bytes":9})");
    EXPECT_FALSE(FavoriteThumbnailStore::loadPersistedIndex(folder, directory.path()));
    EXPECT_FALSE(FavoriteThumbnailStore::loadPersistedIndex("/photos/elsewhere", directory.path()));
}

TEST(FavoritePreviewFiles, PersistWritesBothFilesAndAnnouncesTheMosaic) {
    test::TempDir root;
    const fs::path directory = root / "Plumbrook" / "FavoritePreviews";  // created by the write
    // A centre of the test's own keeps the list of announcements to those made by this
    // FavoritePreviewFiles.
    platform::NotificationCenter center;
    std::vector<std::string> announced;
    // The list is checked right after persist without draining a queue, so the announcement must
    // be delivered before persist returns.
    const auto token = center.addObserver("VTFolderPreviewDidPersist", nullptr, [&](const platform::Notification& note) {
        announced.push_back(note.userInfo.at("path").stringOr(""));
    });
    FavoritePreviewFiles files(directory, center);
    const fs::path key = "/photos/trip";

    // The arguments after the key are the publication number, the mosaic, the photo count and the
    // total bytes. The number rises with each publication of a folder and decides which write
    // wins.
    files.persist(key, 1, solidPicture(200, 10, 10), 4, 1234);
    const auto index = platform::readFile(FavoritePreviewFiles::indexURL(directory, key));
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index.value(), R"({"bytes":1234,"count":4,"path":"/photos/trip"})");
    // Reads the raw bytes so that the format is judged by content; the file name does not carry
    // it.
    const auto png = platform::readFile(FavoritePreviewFiles::mosaicURL(directory, key));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(platform::detectImageFormat(reinterpret_cast<const std::uint8_t*>(png.value().data()), png.value().size()),
              platform::ImageFormat::png);
    const auto mosaic = FavoritePreviewFiles::readMosaic(directory, key);
    ASSERT_TRUE(mosaic);
    EXPECT_TRUE(mosaic->samePixels(solidPicture(200, 10, 10)));
    EXPECT_EQ(announced, std::vector<std::string>{"/photos/trip"});

    // The folder lost its mosaic: the stale picture goes, and nothing is announced.
    files.persist(key, 2, std::nullopt, 0, 0);
    EXPECT_FALSE(fs::exists(FavoritePreviewFiles::mosaicURL(directory, key)));
    // The index is rewritten rather than deleted: a count of 0 records that the folder was looked
    // at and found empty, which a missing index would not tell.
    EXPECT_EQ(FavoritePreviewFiles::readIndex(directory, key)->photoCount, 0);
    EXPECT_EQ(announced.size(), 1u);
    // No temporary files are left beside the targets.
    std::size_t fileCount = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++fileCount;
    // The one file left is the index, as the mosaic was deleted above.
    EXPECT_EQ(fileCount, 1u);
    center.removeObserver(token);
}

TEST(FavoritePreviewFiles, AnOlderPersistArrivingLateDoesNotOverwriteANewerOne) {
    test::TempDir directory;
    platform::NotificationCenter center;
    FavoritePreviewFiles files(directory.path(), center);
    const fs::path key = "/photos/trip";
    // Publication 5 arrives first and sets the mark that the later call is measured against. Both
    // calls use the same key and the same FavoritePreviewFiles.
    files.persist(key, 5, solidPicture(0, 200, 0), 9, 900);
    // Publication 4 (an empty folder, say) was persisted on another thread and comes last.
    files.persist(key, 4, std::nullopt, 0, 0);
    // Had publication 4 been applied, it would have deleted this mosaic and set the count to 0.
    // Picture and index are both checked, because dropping only half of a late write would leave
    // them contradicting each other.
    EXPECT_TRUE(fs::exists(FavoritePreviewFiles::mosaicURL(directory.path(), key)));
    EXPECT_EQ(FavoritePreviewFiles::readIndex(directory.path(), key)->photoCount, 9);
}

}  // namespace
}  // namespace vt
