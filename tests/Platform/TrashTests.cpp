// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Workspace/Trash.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

// Sends files to the home trash and brings one back, following each item's two halves: the file
// under "files" and its record under "info". The path returned by trashItem is the handle that
// restoreItem needs, since the name in the trash may differ from the original.
TEST(Trash, ItemsGoToTheHomeTrashWithTheirInfoAndComeBack) {
    test::TempDir dir;
    const fs::path item = dir / "Two words ü.jpg";
    test::writeFile(item, "first");
    const Result<fs::path> trashed = Trash::trashItem(item);
    ASSERT_TRUE(trashed) << trashed.error().message;
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(trashed->parent_path(), Trash::homeTrash() / "files");
    EXPECT_EQ(test::readFile(*trashed), "first");
    const fs::path info = Trash::homeTrash() / "info" / (trashed->filename().string() + ".trashinfo");
    const std::string entry = test::readFile(info);
    EXPECT_EQ(entry.rfind("[Trash Info]\nPath=", 0), 0u);
    // The path is percent-encoded byte by byte: a space becomes %20 and ü, two bytes in UTF-8,
    // %C3%BC.
    EXPECT_NE(entry.find("/Two%20words%20%C3%BC.jpg\n"), std::string::npos);
    EXPECT_NE(entry.find("\nDeletionDate="), std::string::npos);

    // A second item of the same name gets a name of its own.
    test::writeFile(item, "second");
    const Result<fs::path> again = Trash::trashItem(item);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *trashed);
    EXPECT_EQ(test::readFile(*again), "second");

    test::writeFile(item, "in the way");
    // Restoring never overwrites. The refused attempt must also leave the trashed file and its
    // record alone, as the same call succeeds once the place is free.
    EXPECT_FALSE(Trash::restoreItem(*trashed, item));
    fs::remove(item);
    ASSERT_TRUE(Trash::restoreItem(*trashed, item));
    EXPECT_EQ(test::readFile(item), "first");
    EXPECT_FALSE(fs::exists(info));
    EXPECT_FALSE(Trash::trashItem(dir / "missing.jpg"));
}

}  // namespace
}  // namespace vt::platform
