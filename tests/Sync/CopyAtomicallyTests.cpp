// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/AssetRenderPipeline.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks that copyAtomically() either puts the complete new file in place or leaves the
// destination as it was. Each case prepares files in a temporary folder, copies once or twice and
// then looks for leftovers, which are known by ".incoming-" in their name. The folder searched
// must exist, since the iterator throws otherwise.
bool hasIncomingFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".incoming-") != std::string::npos) return true;
    return false;
}

TEST(CopyAtomicallyTest, ReplacesTheDestinationAndCreatesItsFolder) {
    test::TempDir dir;
    test::writeFile(dir / "new.jpg", "new");
    ASSERT_TRUE(AssetRenderPipeline::copyAtomically(dir / "new.jpg", dir / "a" / "b" / "photo.jpg"));
    EXPECT_EQ(test::readFile(dir / "a" / "b" / "photo.jpg"), "new");

    // The destination exists now, so this copy has to replace it.
    test::writeFile(dir / "newer.jpg", "newer");
    ASSERT_TRUE(AssetRenderPipeline::copyAtomically(dir / "newer.jpg", dir / "a" / "b" / "photo.jpg"));
    EXPECT_EQ(test::readFile(dir / "a" / "b" / "photo.jpg"), "newer");
    EXPECT_FALSE(hasIncomingFile(dir / "a" / "b"));
}

TEST(CopyAtomicallyTest, AFailedCopyLeavesTheDestinationAndNoTemporaryFile) {
    test::TempDir dir;
    test::writeFile(dir / "out" / "photo.jpg", "old");
    const Status status = AssetRenderPipeline::copyAtomically(dir / "missing.jpg", dir / "out" / "photo.jpg");
    EXPECT_FALSE(status);
    EXPECT_EQ(test::readFile(dir / "out" / "photo.jpg"), "old");
    EXPECT_FALSE(hasIncomingFile(dir / "out"));
}

TEST(CopyAtomicallyTest, ARenameOntoAFolderReportsItsErrno) {
    test::TempDir dir;
    test::writeFile(dir / "new.jpg", "new");
    // Makes photo.jpg a folder with something in it. The copy itself can succeed, and the rename
    // is the step that fails.
    test::writeFile(dir / "out" / "photo.jpg" / "inside", "a folder in the way");
    const Status status = AssetRenderPipeline::copyAtomically(dir / "new.jpg", dir / "out" / "photo.jpg");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, EISDIR);
    // The message names the destination without its path.
    EXPECT_EQ(status.error().message, "rename of photo.jpg failed (errno " + std::to_string(EISDIR) + ")");
    EXPECT_FALSE(hasIncomingFile(dir / "out"));
}

}  // namespace
}  // namespace vt
