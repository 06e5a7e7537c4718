// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiledTestSupport.h"
#include "Viewer/Tiled/ImageDocument.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vt {
namespace {

// Checks that documents compare and hash by id alone, and that a pyramid level is looked up by its
// stored number, not by its place in the list. A lookup that finds nothing gives null.
TEST(ImageDocument, IdentityIsTheIdAlone) {
    ImageDocument a = test::documentWithLevels(test::halvingLevels(100, 100, 2), "/a.jpg");
    ImageDocument sameID = test::documentWithLevels({}, "/b.jpg");
    sameID.id = a.id;
    ImageDocument sameURL = test::documentWithLevels(a.pyramidLevels, "/a.jpg");

    EXPECT_EQ(a, sameID);
    EXPECT_EQ(std::hash<ImageDocument>()(a), std::hash<ImageDocument>()(sameID));
    EXPECT_NE(a, sameURL);
    std::unordered_set<ImageDocument> set{a, sameID, sameURL};
    // The first two share an id and collapse into one entry.
    EXPECT_EQ(set.size(), 2u);
}

TEST(ImageDocument, LevelsAreFoundByTheirNumberFirstMatchWins) {
    // The second level 1 has another size, so picking the wrong one would show.
    ImageDocument document = test::documentWithLevels({{0, 800, 600, false}, {1, 400, 300, false}, {1, 7, 7, true}});
    ASSERT_NE(document.level(1), nullptr);
    EXPECT_EQ(document.level(1)->width, 400);
    EXPECT_EQ(document.level(2), nullptr);
    EXPECT_EQ(document.fullSizeLevel()->width, 800);

    ImageDocument empty = test::documentWithLevels({});
    EXPECT_EQ(empty.level(0), nullptr);
    EXPECT_EQ(empty.fullSizeLevel(), nullptr);
}

}  // namespace
}  // namespace vt
