// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoriteFolderScan.h"
#include "CacheTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// A photo of `size` bytes whose modification date is `seconds` after 2001-01-01.
void photo(const fs::path& path, std::size_t size, double seconds) {
    // The contents are only filler, so the scan has to recognise a photo without decoding it.
    test::writeFile(path, std::string(size, 'x'));
    // Set after the write, because writing a file renews its modification date.
    test::setModificationDate(path, test::referenceDate(seconds));
}

// Keeps the order of the scan, so comparing the names also checks that the newest come first.
std::vector<std::string> names(const FavoriteFolderScan& scan) {
    std::vector<std::string> result;
    for (const auto& [url, date] : scan.recent) result.push_back(url.filename().string());
    return result;
}

TEST(FavoriteFolderScan, NewestDirectPhotosForTheMosaicWholeTreeForTheCount) {
    test::TempDir folder;
    photo(folder / "a.jpg", 10, 100);
    photo(folder / "b.CR2", 20, 500);
    photo(folder / "c.png", 30, 300);
    photo(folder / "d.heic", 40, 400);
    photo(folder / "e.jpg", 50, 200);
    photo(folder / "old.jpg", 1, 50);
    photo(folder / "notes.txt", 999, 900);
    photo(folder / "drawing.svg", 999, 900);
    photo(folder / "poster.PDF", 999, 900);
    photo(folder / ".hidden.jpg", 999, 900);
    photo(folder / "sub" / "f.jpg", 100, 1000);  // newest of all, but not direct
    photo(folder / "sub" / "deeper" / "g.nef", 200, 50);
    photo(folder / "sub" / "vector.eps", 999, 50);
    photo(folder / ".cache" / "h.jpg", 999, 50);
    photo(folder / "sub" / ".i.jpg", 999, 50);

    // At most four photos are wanted. The direct ones rank b (500), d (400), c (300), e (200), a
    // (100) and old (50), so the last two are cut. The text file, the vector formats and the
    // hidden file are dated 900 and would lead the list if they were let in.
    const auto scan = scanFavoriteFolder(folder.path(), 4, FavoriteFileTests::fallback());
    EXPECT_EQ(names(scan), (std::vector<std::string>{"b.CR2", "d.heic", "c.png", "e.jpg"}));
    EXPECT_EQ(scan.recent[0].first, folder.path() / "b.CR2");  // the whole path, as listed
    EXPECT_EQ(scan.recent[0].second, test::referenceDate(500));
    // Six direct photos and two in subfolders; the limit of four applies to the mosaic only.
    EXPECT_EQ(scan.photoCount, 8);
    // The files that must not count are 999 bytes each, more than the whole expected total of 451,
    // so letting even one in shows at once.
    EXPECT_EQ(scan.totalBytes, 10 + 20 + 30 + 40 + 50 + 1 + 100 + 200);
}

TEST(FavoriteFolderScan, PhotosOnlyInSubfoldersAreCountedButNotShown) {
    test::TempDir folder;
    photo(folder / "2023" / "a.jpg", 7, 10);
    photo(folder / "2024" / "b.jpg", 8, 20);
    const auto scan = scanFavoriteFolder(folder.path(), 4, FavoriteFileTests::fallback());
    // Empty although the tree holds photos: the mosaic does not fall back to the subfolders.
    EXPECT_TRUE(scan.recent.empty());
    EXPECT_EQ(scan.photoCount, 2);
    EXPECT_EQ(scan.totalBytes, 15);
}

TEST(FavoriteFolderScan, ASinglePhotoFavoriteIsItself) {
    test::TempDir folder;
    photo(folder / "one.dng", 123, 77);
    photo(folder / "logo.svg", 5, 77);
    // The path names a file instead of a folder. It is scanned alone, so the logo beside it adds
    // nothing to the count or the bytes.
    const auto scan = scanFavoriteFolder(folder / "one.dng", 4, FavoriteFileTests::fallback());
    ASSERT_EQ(names(scan), std::vector<std::string>{"one.dng"});
    EXPECT_EQ(scan.recent[0].second, test::referenceDate(77));
    EXPECT_EQ(scan.photoCount, 1);
    EXPECT_EQ(scan.totalBytes, 123);
    // The same file tests apply to a single file: a vector drawing gives an empty scan, not a
    // favorite of its own.
    const auto vector = scanFavoriteFolder(folder / "logo.svg", 4, FavoriteFileTests::fallback());
    EXPECT_TRUE(vector.recent.empty());
    EXPECT_EQ(vector.photoCount, 0);
}

TEST(FavoriteFolderScan, MissingFoldersPackagesAndVectorOnlyFoldersScanEmpty) {
    test::TempDir folder;
    photo(folder / "art" / "a.svg", 5, 1);
    photo(folder / "art" / "b.ai", 5, 1);
    photo(folder / "art" / "c.eps", 5, 1);
    photo(folder / "Library.bundle" / "x.jpg", 5, 1);
    photo(folder / "top" / "Library.bundle" / "y.jpg", 5, 1);
    auto tests = FavoriteFileTests::fallback();
    // Packages are told by extension here, so the result does not depend on what the system takes
    // for a package.
    tests.isPackage = [](const fs::path& path) { return path.extension() == ".bundle"; };

    // Three starting points that yield nothing for different reasons: no such folder, only vector
    // files, and a package. The last one holds a photo, so a package is refused even when it is
    // the favorite itself.
    for (const fs::path& path : {folder / "missing", folder / "art", folder / "Library.bundle"}) {
        const auto scan = scanFavoriteFolder(path, 4, tests);
        EXPECT_TRUE(scan.recent.empty()) << path;
        EXPECT_EQ(scan.photoCount, 0) << path;
        EXPECT_EQ(scan.totalBytes, 0) << path;
    }
    // A package inside the tree is not entered.
    EXPECT_EQ(scanFavoriteFolder(folder / "top", 4, tests).photoCount, 0);
}

}  // namespace
}  // namespace vt
