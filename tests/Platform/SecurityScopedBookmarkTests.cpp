// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Security/SecurityScopedBookmark.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

// Checks bookmarks that store a folder as bytes and find it again, and the count of accesses held
// on it. A bookmark is created from an existing folder and resolved later, which tells whether the
// same folder is still there; access is started and stopped by path, apart from any bookmark.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(SecurityScopedBookmarkTests, ResolveNoticesAReplacedFolderAndFailsForAMissingOne) {
    test::TempDir dir;
    const fs::path folder = dir / "Photos";
    fs::create_directories(folder);
    const auto bookmark = SecurityScopedBookmark::create(folder);
    ASSERT_TRUE(bookmark.ok());

    auto resolved = SecurityScopedBookmark::resolve(bookmark.value());
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    EXPECT_FALSE(resolved->isStale);

    // Another folder under the same name (the old one still exists, so its inode differs).
    fs::rename(folder, dir / "Photos-old");
    fs::create_directories(folder);
    resolved = SecurityScopedBookmark::resolve(bookmark.value());
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    // The path still resolves with a new folder behind it; only the stale flag tells the two
    // apart.
    EXPECT_TRUE(resolved->isStale);

    // Photos-old still exists with the old inode, yet resolving fails: the bookmark goes by path
    // and does not follow a renamed folder.
    fs::remove(folder);
    EXPECT_FALSE(SecurityScopedBookmark::resolve(bookmark.value()).ok());
    EXPECT_FALSE(SecurityScopedBookmark::create(folder).ok());
}

TEST(SecurityScopedBookmarkTests, DataThatIsNoBookmarkDoesNotResolve) {
    // The last text has every field but gives the device as a string. A wrong inode alone would
    // only make a bookmark stale, so the failure must come from the form of the data.
    for (const std::string text : {"", "{}", "not json", R"({"path": "/tmp"})",
                                   R"({"type": "vantrel.bookmark", "path": "/tmp", "device": "1", "inode": 2})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SecurityScopedBookmark::resolve(bytesOf(text)).ok());
    }
}

TEST(SecurityScopedBookmarkTests, AccessIsCountedPerResolvedPath) {
    test::TempDir dir;
    const fs::path folder = dir / "Card";
    fs::create_directories(folder / "DCIM");
    fs::create_directory_symlink(folder, dir / "link");

    EXPECT_TRUE(SecurityScopedBookmark::startAccessing(folder));
    EXPECT_TRUE(SecurityScopedBookmark::startAccessing(dir / "link"));
    // The folder, the link to it and "DCIM/.." all resolve to one path, so both starts are counted
    // together.
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder / "DCIM" / ".."), 2);
    SecurityScopedBookmark::stopAccessing(dir / "link");
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 1);
    SecurityScopedBookmark::stopAccessing(folder);
    // One stop more than there were starts: the count stays at 0 instead of going to -1.
    SecurityScopedBookmark::stopAccessing(folder);
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 0);

    EXPECT_FALSE(SecurityScopedBookmark::startAccessing(dir / "missing"));
    EXPECT_EQ(SecurityScopedBookmark::accessCount(dir / "missing"), 0);
}

}  // namespace
}  // namespace vt::platform
