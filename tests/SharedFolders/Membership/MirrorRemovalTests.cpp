// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/MirrorRemoval.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Outcome = MirrorRemoval::Outcome;

// Calls the removal on targets inside, outside and at the shared root and compares each outcome,
// then checks what is left on disk. Links lead from the root to files elsewhere, so following one
// would delete something that has to stay.
TEST(MirrorRemovalTests, OnlyWhatLiesStrictlyInsideTheRootAndIsReachedWithoutLinksGoes) {
    TempDir dir;
    const fs::path root = dir.path() / "Plumbrook" / "Shared";
    const fs::path outside = dir.path() / "elsewhere";
    fs::create_directories(root / "Trip" / "Day1");
    fs::create_directories(outside / "Day1");
    std::ofstream(root / "Trip" / "IMG_1.heic") << "preview";
    std::ofstream(outside / "IMG_1.heic") << "not ours";
    std::ofstream(outside / "Day1" / "IMG_2.heic") << "not ours";
    fs::create_directory_symlink(outside, root / "Linked");
    fs::create_symlink(outside / "IMG_1.heic", root / "Trip" / "IMG_2.heic");

    // The order counts: rows run on the same tree, so Trip comes last, after the rows that need
    // it. Trip/../.. climbs from Shared to Plumbrook, above the root, and is refused.
    const struct {
        fs::path target;
        Outcome outcome;
    } cases[] = {
        {root, Outcome::refused},
        {root / ".", Outcome::refused},
        {root / "Trip" / ".." / "..", Outcome::refused},
        {outside, Outcome::refused},
        {root / "Linked", Outcome::refused},
        {root / "Linked" / "Day1", Outcome::refused},
        {root / "Trip" / "IMG_2.heic", Outcome::refused},
        {root / "Trip" / "Nothing", Outcome::missing},
        {root / "Trip" / "IMG_1.heic", Outcome::removed},
        {root / "Trip", Outcome::removed},
    };
    for (const auto& c : cases) EXPECT_EQ(MirrorRemoval::remove(c.target, root), c.outcome) << c.target;
    EXPECT_TRUE(fs::exists(outside / "IMG_1.heic"));
    EXPECT_TRUE(fs::exists(outside / "Day1" / "IMG_2.heic"));
    EXPECT_TRUE(fs::is_symlink(root / "Linked"));
    // Trip still held a link when it went; the outside file it points to is checked above.
    EXPECT_FALSE(fs::exists(root / "Trip"));
}

}  // namespace
}  // namespace vt::test
