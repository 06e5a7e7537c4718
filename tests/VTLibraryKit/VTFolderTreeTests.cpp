// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTFolderTree.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using VTFolderTree::Components;

// Checks the path logic behind the folder tree, first on plain component lists and then on folder
// rows. This helper splits each text path, so ancestry is decided on lists of whole names and not
// on string prefixes. The row checks add the root name to that comparison, and the last part pins
// the order in which rows come out sorted.
Components c(const char* path) { return VTFolderTree::pathComponents(path); }

TEST(VTFolderTreeTests, Components) {
    // Empty pieces vanish, so "/A//B/" gives just two names, but spaces inside a name are kept.
    const std::pair<const char*, Components> cases[] = {
        {"A/B", {"A", "B"}}, {"/A//B/", {"A", "B"}}, {"2024/Trip/", {"2024", "Trip"}}, {"", {}}, {"/", {}},
        {" a /b", {" a ", "b"}},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(c(path), expected) << path;
}

TEST(VTFolderTreeTests, DescendantsAndRelativeComponents) {
    // An absent relative path means "not below", while an empty list means "the same folder".
    // "A/BC" shares its first characters with "A/B" and still is not below it. The empty path is
    // no ancestor of "A", only equal to itself.
    const struct {
        const char* child;
        const char* ancestor;
        bool strict, sameOrBelow;
        std::optional<Components> relative;
    } cases[] = {
        {"A", "", false, false, std::nullopt},
        {"", "", false, true, Components{}},
        {"A/BC", "A/B", false, false, std::nullopt},
        {"A/B/C", "A/B", true, true, Components{"C"}},
        {"A/B/C/D", "A/B", true, true, Components{"C", "D"}},
        {"A/B", "A/B", false, true, Components{}},
        {"A/C", "A/B", false, false, std::nullopt},
        {"a/b", "A", false, false, std::nullopt},
        {"A", "A/B", false, false, std::nullopt},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.child) + " under " + t.ancestor);
        EXPECT_EQ(VTFolderTree::isStrictDescendant(c(t.child), c(t.ancestor)), t.strict);
        EXPECT_EQ(VTFolderTree::isSameOrDescendant(c(t.child), c(t.ancestor)), t.sameOrBelow);
        EXPECT_EQ(VTFolderTree::relativeComponents(c(t.child), c(t.ancestor)), t.relative);
    }
}

TEST(VTFolderTreeTests, RowsWithinAndTreeOrder) {
    using Row = VTSyncStoreLite::FolderRow;
    const Row a{UUID::random(), "", "A", "Disk", ""};
    const Row aOther{UUID::random(), "", "A", "Other", ""};
    const Row ab{UUID::random(), "", "A/B", "Disk", ""};
    // Same path, other root: not within, even though the third argument lets a row count as within
    // itself.
    EXPECT_FALSE(VTFolderTree::isWithin(aOther, a, true));
    EXPECT_TRUE(VTFolderTree::isWithin(a, a, true));
    EXPECT_FALSE(VTFolderTree::isWithin(a, a, false));
    EXPECT_TRUE(VTFolderTree::isWithin(ab, a, false));
    EXPECT_FALSE(VTFolderTree::isWithin(a, Row{UUID::random(), "", "", "Disk", ""}, false));

    std::vector<Row> rows;
    for (const char* path : {"B/A", "A", "B", "A/Z", "A/B", "a", "A/B"})
        rows.push_back(Row{UUID::random(), "", path, "Disk", ""});
    // Fewer components come first, then names by character code, so "B" precedes "a" and "B/A"
    // ends the list. The two "A/B" rows, at 4 and 6 in the input, land at 3 and 4.
    const auto sorted = VTFolderTree::sortedRows(rows);
    std::vector<std::string> paths;
    for (const auto& row : sorted) paths.push_back(row.displayPath);
    EXPECT_EQ(paths, (std::vector<std::string>{"A", "B", "a", "A/B", "A/B", "A/Z", "B/A"}));
    EXPECT_EQ(sorted[3].folderID, rows[4].folderID);  // equal paths keep their order
    EXPECT_EQ(rows[0].displayPath, "B/A");           // the input is untouched
}

}  // namespace
}  // namespace vt
