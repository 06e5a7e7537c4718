// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Stepping/SteppingList.h"

#include "Browser/Items/BrowserItem.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using URLs = std::vector<fs::path>;

// Checks which images the editor steps through and which one comes next. steppingURLs takes its
// list from the grid's items, else from the folder's model, else from the directory on disk.
// steppingTarget then moves one place within such a list and wraps at its ends. Only the disk case
// needs real files; the rest works on paths alone.
ImageFile image(const fs::path& url) { return ImageFile(url, Date{}); }

std::vector<std::string> names(const URLs& urls) {
    std::vector<std::string> out;
    for (const fs::path& u : urls) out.push_back(u.filename().string());
    return out;
}

TEST(SteppingList, TheGridsRawImagesInGridOrderElseTheFolderModelElseTheFolderOnDisk) {
    test::TempDir dir;
    const fs::path a = dir / "b.NEF", jpeg = dir / "c.jpg", b = dir / "a.cr2", hidden = dir / "d.dng";
    const std::vector<BrowserItem> shown{BrowserItem::folder(dir / "sub"), BrowserItem::image(image(a)),
                                         BrowserItem::image(image(jpeg)), BrowserItem::image(image(b))};
    // The order differs from the grid's, so a result shows its source: {a, b} comes from the grid,
    // {b, hidden, a} from here.
    const std::vector<ImageFile> all{image(b), image(jpeg), image(hidden), image(a)};

    // Shown in the grid: only its RAW images, in the grid's order.
    EXPECT_EQ(steppingURLs(dir / "." / "b.NEF", shown, all), (URLs{a, b}));
    // Hidden by a filter: every RAW image of the open folder.
    EXPECT_EQ(steppingURLs(hidden, shown, all), (URLs{b, hidden, a}));

    // From another folder: its RAW files on disk, by name as file lists sort them.
    test::TempDir other;
    // Plain text order would put IMG_10 before IMG_2. The dot file, the text file and the JPEG
    // must drop out.
    for (const char* name : {"IMG_10.NEF", "IMG_2.NEF", "IMG_1.CR3", ".IMG_0.NEF", "notes.txt", "IMG_3.jpg"})
        test::writeFile(other / name, "x");
    fs::create_directory(other / "IMG_4.dng");  // a folder, not an image
    EXPECT_EQ(names(steppingURLs(other / "IMG_2.NEF", shown, all)),
              (std::vector<std::string>{"IMG_1.CR3", "IMG_2.NEF", "IMG_10.NEF"}));
    EXPECT_TRUE(rawImagesInFolderOf(dir / "missing" / "x.nef").empty());
}

TEST(SteppingList, TheTargetWrapsAroundAndNeedsTwoImages) {
    const URLs list{"/p/A.nef", "/p/B.nef", "/p/C.nef"};
    EXPECT_EQ(steppingTarget(list, "/p/C.nef", 1), fs::path("/p/A.nef"));
    EXPECT_EQ(steppingTarget(list, "/p/C.nef", -1), fs::path("/p/B.nef"));
    EXPECT_EQ(steppingTarget(list, "/p/A.nef", -1), fs::path("/p/C.nef"));
    // The path is normalised before the lookup, and 5 counts as one step forward: five real steps
    // from A would end on C.
    EXPECT_EQ(steppingTarget(list, "/p/./x/../A.nef", 5), fs::path("/p/B.nef"));
    EXPECT_EQ(steppingTarget(list, "/p/A.nef", 0), std::nullopt);
    EXPECT_EQ(steppingTarget(list, "/q/A.nef", 1), std::nullopt);
    EXPECT_EQ(steppingTarget(URLs{"/p/A.nef"}, "/p/A.nef", 1), std::nullopt);
    // Two spellings of one path are one image, which leaves nothing to step to.
    EXPECT_EQ(steppingTarget(URLs{"/p/A.nef", "/p/./A.nef"}, "/p/A.nef", 1), std::nullopt);
    EXPECT_TRUE(urlListContainsPath(list, "/p/B.nef"));
    EXPECT_FALSE(urlListContainsPath(list, "/p/b.nef"));
}

}  // namespace
}  // namespace vt
