// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/DropZone/FolderDropOverlayLayout.h"
#include "Browser/DropZone/FolderDropZone.h"
#include "FolderModelFixture.h"
#include "PostedNotifications.h"
#include "UndoTestSupport.h"

#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using URL = fs::path;

// Checks how folder tiles map to drop zones, then drives drops with real files in a temporary
// directory. The layout tests are pure arithmetic on tile size, spacing, scroll offset, viewport
// height and column count. The drop tests share a fixture that builds a Source and a Target
// folder; each hands paths to a zone and drains the main queue before looking at the disk, the
// posted notifications, the log or the model's scan counter. The last test asks for free names
// directly, without a drop.
TEST(FolderDropOverlayLayoutTest, ZonesLieOverTheVisibleFolderTilesOnly) {
    const FolderDropOverlayLayout layout{280, 12, 0, 1000, 4};
    std::vector<BrowserItem> items;
    for (int i = 0; i < 6; ++i) items.push_back(BrowserItem::folder("/photos/f" + std::to_string(i)));
    items[1] = test::imageItem("/photos/a.jpg");

    // With 4 columns, index 5 is row 1, column 1. A tile and its gap take 280 + 12 = 292, so the
    // tile starts at 12 + 292 = 304 and its centre is 304 + 140 = 444 on both axes.
    const auto zone = layout.zoneFor(5, items[5]);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->folderURL, URL("/photos/f5"));
    EXPECT_EQ(std::pair(zone->centerX, zone->centerY), std::pair(444.0, 444.0));
    EXPECT_EQ(zone->side, 280.0);
    // Index 1 was replaced by an image, so it gets no zone and six items yield five zones.
    EXPECT_FALSE(layout.zoneFor(1, items[1]));
    EXPECT_EQ(layout.zones(items).size(), 5u);

    struct Case {
        double scrollOffset;
        double viewportHeight;
        bool secondRowShown;  // the row whose top is 304 unscrolled
    };
    // The second row spans 304 to 584 unscrolled. Both edges are inclusive: a tile that merely
    // touches the viewport still counts as shown, and half a point further it does not.
    for (const Case& c : std::vector<Case>{{584.0, 400, true},    // bottom edge exactly at the top
                                           {584.5, 400, false},   // wholly above
                                           {500, 400, true},      // partly visible
                                           {0, 304, true},        // top edge at the bottom
                                           {0, 303.5, false}}) {  // wholly below
        SCOPED_TRACE(c.scrollOffset);
        const FolderDropOverlayLayout scrolled{280, 12, c.scrollOffset, c.viewportHeight, 4};
        EXPECT_EQ(scrolled.zoneFor(4, items[4]).has_value(), c.secondRowShown);
    }
    // No columns: one tile a row.
    const FolderDropOverlayLayout narrow{100, 10, 0, 1000, 0};
    // The pitch is 100 + 10 = 110, so index 2 is the third row: its top is 10 + 220 = 230 and its
    // centre 280. The x centre stays in the single column at 10 + 50 = 60.
    EXPECT_EQ(narrow.zoneFor(2, items[2])->centerY, 10 + 110 * 2 + 50.0);
    EXPECT_EQ(narrow.zoneFor(2, items[2])->centerX, 60.0);
}

class FolderDropZoneTest : public test::FolderModelTest {
protected:
    FolderDropZoneTest() {
        fs::create_directories(dir / "Source");
        fs::create_directories(dir / "Target");
        // Each file contains its own name, so reading a copy tells which source it came from.
        for (const char* name : {"beach.JPG", "b.png", "c.png", "shot.CR2", "README"})
            test::writeFile(dir / "Source" / name, name);
        // A directory with an image extension, which a check of the name alone would accept.
        fs::create_directories(dir / "Source" / "Folder.jpg");
    }

    std::vector<std::string> targetNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "Target")) names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FolderDropZoneTest, CopiesTheFirstDroppedImageUnderAFreeName) {
    // The open folder is the drop target, which is what makes each copy cause a rescan below.
    model->currentDirectory().set(dir / "Target");
    FolderDropZone zone(dir / "Target", *model);
    test::PostedNotifications copied("FileCopiedToFolder");
    const int scans = model->scanCounter();

    EXPECT_FALSE(zone.handleDrop({}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(zone.handleDrop({dir / "Source" / "beach.JPG", dir / "Source" / "b.png", dir / "Source" / "c.png"}));
        // Drained inside the loop so that one drop's copy is finished before the next drop needs a
        // free name.
        MainQueue::drain();
    }
    // Byte order puts the space in "(copy 2)" before the closing bracket of "(copy)", so the
    // unnumbered copy sorts third.
    EXPECT_EQ(targetNames(), (std::vector<std::string>{"beach (copy 2).JPG", "beach (copy 3).JPG", "beach (copy).JPG",
                                                       "beach.JPG"}));
    EXPECT_EQ(test::readFile(dir / "Target" / "beach (copy 3).JPG"), "beach.JPG");
    // The notification carries the name of the source file, not the free name it was stored under.
    EXPECT_EQ(copied.texts(), std::vector<std::string>(4, "fileName=beach.JPG; folderURL=" + (dir / "Target").string()));
    EXPECT_EQ(model->scanCounter(), scans + 4);

    // Another folder open: no rescan.
    model->currentDirectory().set(dir / "Source");
    EXPECT_TRUE(zone.handleDrop({dir / "Source" / "b.png"}));
    MainQueue::drain();
    EXPECT_EQ(model->scanCounter(), scans + 4);
    EXPECT_TRUE(fs::exists(dir / "Target" / "b.png"));
}

TEST_F(FolderDropZoneTest, IgnoresRawFilesFoldersMissingFilesAndItsOwnFolder) {
    FolderDropZone zone(dir / "Target", *model);
    test::PostedNotifications copied("FileCopiedToFolder");
    for (const char* name : {"shot.CR2", "Folder.jpg", "missing.jpg", "README"}) {
        zone.handleDrop({dir / "Source" / name});
        MainQueue::drain();
    }
    EXPECT_TRUE(targetNames().empty());

    // The empty last component adds a trailing separator, so the comparison of folders must see
    // past it.
    FolderDropZone same(dir / "Source" / "", *model);
    const auto lines = test::bufferedLogLines([&] {
        same.handleDrop({dir / "Source" / "beach.JPG"});
        MainQueue::drain();
    });
    EXPECT_EQ(test::linesWith(lines, "skipping"),
              std::vector<std::string>{"Source and destination folders are the same, skipping copy"});
    EXPECT_FALSE(fs::exists(dir / "Source" / "beach (copy).JPG"));
    EXPECT_TRUE(copied.texts().empty());
}

TEST_F(FolderDropZoneTest, AFailedCopyIsReportedAndNothingPosted) {
    FolderDropZone zone(dir / "Vanished", *model);
    std::vector<std::string> failures;
    zone.setCopyFailedHandler([&](const std::string& description) { failures.push_back(description); });
    test::PostedNotifications copied("FileCopiedToFolder");
    // The drain is inside the captured block because the copy's outcome is reported while the
    // queue runs.
    const auto lines = test::bufferedLogLines([&] {
        zone.handleDrop({dir / "Source" / "b.png"});
        MainQueue::drain();
    });
    EXPECT_EQ(failures, std::vector<std::string>{"No such file or directory"});
    EXPECT_EQ(test::linesWith(lines, "❌"), std::vector<std::string>{"❌ Failed to copy file: No such file or directory"});
    EXPECT_TRUE(copied.texts().empty());
}

TEST_F(FolderDropZoneTest, FreeNamesCountEveryEntryAsTaken) {
    const URL target = dir / "Target";
    EXPECT_EQ(FolderDropZone::uniqueDestination("README", target), target / "README");
    test::writeFile(target / "README", "x");
    EXPECT_EQ(FolderDropZone::uniqueDestination("README", target), target / "README (copy).");
    // The link points at nothing. A check that follows links would call the name free, yet the
    // directory entry exists, so the next number has to be used.
    fs::create_symlink(dir / "nowhere", target / "README (copy).");
    EXPECT_EQ(FolderDropZone::uniqueDestination("README", target), target / "README (copy 2).");
}

}  // namespace
}  // namespace vt
