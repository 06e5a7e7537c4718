// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"

#include "Browser/Sidebar/FavoriteDragPayload.h"
#include "Browser/Sidebar/FavoriteOrder.h"
#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/Sidebar/PublishFolderImages.h"
#include "Browser/Sidebar/SidebarDrops.h"
#include "UndoTestSupport.h"
#include "support/BufferedLogCapture.h"

#include <algorithm>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using platform::UserDefaults;

// Checks the rules behind the favourites sidebar: drag payload text, row names, subtitles and
// sharing menus, reordering, drops on the sidebar and on a row, and the images picked for
// publishing. The payload and row tests pass plain values and small callback sets, while the
// fixture tests act on a model with real folders on disk. The list lives both in the model and in
// UserDefaults, which outlives a single test, so the fixture removes the stored key before and
// after each one. Drop tests drain the main queue before they look at copied files or captured log
// lines.
MappedFolder favourite(const fs::path& url, bool isPhoto = false, bool isAvailable = true) {
    return MappedFolder{UUID::random(), url, isPhoto, isAvailable};
}

TEST(FavoriteDragPayloadTest, OnlyThePrefixAndAnIndexInsideTheListAreAccepted) {
    EXPECT_EQ(FavoriteDragPayload::make(3), "pbfolder:3");
    struct Case {
        const char* text;
        std::optional<std::size_t> index;
    };
    // Parsing is strict about digits: a sign, a space or trailing letters reject the text, and the
    // prefix is case-sensitive. The index must be below the list length of 4, so 3 passes and 4
    // does not. 18446744073709551616 is 2 to the power 64; if it wrapped round in a 64-bit index
    // it would become 0, a valid row, so overflow has to be rejected.
    for (const Case& c : std::vector<Case>{{"pbfolder:0", 0},
                                           {"pbfolder:3", 3},
                                           {"pbfolder:4", std::nullopt},  // stale: the list has four
                                           {"pbfolder:18446744073709551616", std::nullopt},
                                           {"pbfolder:abc", std::nullopt},
                                           {"pbfolder:1abc", std::nullopt},
                                           {"pbfolder:-1", std::nullopt},
                                           {"pbfolder:+1", std::nullopt},
                                           {"pbfolder: 1", std::nullopt},
                                           {"pbfolder:", std::nullopt},
                                           {"PBFOLDER:1", std::nullopt},
                                           {"/home/user/Pictures", std::nullopt},
                                           {"", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FavoriteDragPayload::parse(c.text, 4), c.index);
    }
}

TEST(FavoriteRowFactsTest, NamesAndSelection) {
    // The trailing slash has to go before the name is taken, because filename() of such a path is
    // empty.
    EXPECT_EQ(FavoriteRowFacts::rowName(favourite("/p/Trip 2024/")).base, "Trip 2024");
    // A photo's name is split at the dot, and the extension comes back without the dot and in its
    // original case.
    const auto photo = FavoriteRowFacts::rowName(favourite("/p/Trip/IMG_0042.JPG", true));
    EXPECT_EQ(photo.base, "IMG_0042");
    EXPECT_EQ(photo.extension, "JPG");
    // With no dot in the name, the extension is an empty string and the base is the whole name.
    const auto bare = FavoriteRowFacts::rowName(favourite("/p/Trip/README", true));
    EXPECT_EQ(bare.base, "README");
    EXPECT_EQ(bare.extension, "");
    // A folder keeps its dots.
    EXPECT_EQ(FavoriteRowFacts::rowName(favourite("/p/v1.2")).base, "v1.2");

    EXPECT_TRUE(FavoriteRowFacts::isCurrentFolder(fs::path("/p/Trip/"), "/p/Trip"));
    // Both sides are normalised before comparing, so "." parts and trailing slashes make no
    // difference.
    EXPECT_TRUE(FavoriteRowFacts::isCurrentFolder(fs::path("/p/./Trip"), "/p/Trip/."));
    // Whole paths must match; a shared beginning is not enough.
    EXPECT_FALSE(FavoriteRowFacts::isCurrentFolder(fs::path("/p/Trip2"), "/p/Trip"));
    // An empty optional matches no row.
    EXPECT_FALSE(FavoriteRowFacts::isCurrentFolder(std::nullopt, "/p/Trip"));
}

TEST(FavoriteRowFactsTest, SubtitleTable) {
    FavoriteSharing none;
    struct Case {
        const char* name;
        MappedFolder folder;
        std::optional<std::int64_t> count;
        std::optional<std::int64_t> bytes;
        std::optional<std::string> subtitle;
        const char* tooltip;
    };
    // The size is added only when both count and size are above zero: 12 with 1500000 bytes gives
    // "12 · 1.5 MB", in decimal megabytes, but 0 with 5000000 gives just "0". A photo row ignores
    // the count and ends with the name of its parent folder. An unavailable favourite shows the
    // disk message even though a count and a size are known.
    const std::vector<Case> cases{
        {"no count yet", favourite("/p/A"), std::nullopt, std::nullopt, std::nullopt, FavoriteRowFacts::kFolderTooltip},
        {"zero with a size", favourite("/p/A"), 0, 5000000, "0", FavoriteRowFacts::kFolderTooltip},
        {"count without size", favourite("/p/A"), 12, std::nullopt, "12", FavoriteRowFacts::kFolderTooltip},
        {"count, size zero", favourite("/p/A"), 12, 0, "12", FavoriteRowFacts::kFolderTooltip},
        {"count and size", favourite("/p/A"), 12, 1500000, "12 · 1.5 MB", FavoriteRowFacts::kFolderTooltip},
        {"photo with size", favourite("/p/Trip/IMG_1.JPG", true), 1, 2400000, "photo · 2.4 MB · Trip",
         FavoriteRowFacts::kFolderTooltip},
        {"photo without size", favourite("/p/Trip/IMG_1.JPG", true), std::nullopt, std::nullopt, "photo · Trip",
         FavoriteRowFacts::kFolderTooltip},
        {"unplugged", favourite("/mnt/Gone/A", false, false), 12, 100, "Disk not connected",
         FavoriteRowFacts::kUnavailableTooltip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto subtitle = FavoriteRowFacts::subtitle(c.folder, c.count, c.bytes, none);
        EXPECT_EQ(subtitle.text, c.subtitle);
        EXPECT_EQ(subtitle.tooltip, c.tooltip);
    }

    FavoriteSharing mirror;
    mirror.isInsideSharedMirror = [](const fs::path& url) { return url == "/p/Shared/Trip"; };
    mirror.mirrorCountLabel = [](const fs::path&) { return std::optional<std::string>("11/26"); };
    // The mirror label replaces the folder's own figures, so neither the count of 30 nor the size
    // of 100 appears.
    const auto shared = FavoriteRowFacts::subtitle(favourite("/p/Shared/Trip"), 30, 100, mirror);
    EXPECT_EQ(shared.text, "11/26");
    EXPECT_EQ(shared.tooltip, FavoriteRowFacts::kMirrorTooltip);
    // The label callback answers for every path, yet this folder is outside the mirror and keeps
    // its own count. The inside check decides, not the presence of a label.
    EXPECT_EQ(FavoriteRowFacts::subtitle(favourite("/p/A"), 3, std::nullopt, mirror).text, "3");

    // The pairs are added up side by side: 6 + 5 = 11 and 20 + 6 = 26 give "11/26". When both sums
    // are equal a single number is shown, and when both are zero there is no label.
    EXPECT_EQ(FavoriteRowFacts::combinedMirrorCount({{6, 20}, {5, 6}}), "11/26");
    EXPECT_EQ(FavoriteRowFacts::combinedMirrorCount({{20, 20}, {6, 6}}), "26");
    EXPECT_EQ(FavoriteRowFacts::combinedMirrorCount({{0, 0}, {0, 0}}), std::nullopt);
}

TEST(FavoriteRowFactsTest, SharingMenuFollowsTheBadgeSets) {
    FavoriteSharing sharing;
    sharing.sharedPaths = [] { return std::set<std::string>{"/p/Family"}; };
    // Maps a path to the name of the share that contains it; that name ends up in the menu line.
    sharing.insideSharePaths = [] { return std::map<std::string, std::string>{{"/p/Family/2024", "Family"}}; };
    sharing.isInsideSharedMirror = [](const fs::path& url) { return url.string().starts_with("/home/u/Shared/"); };
    sharing.folderShareDisabledReason = [](const fs::path&) { return std::string("Shared with you by Ann"); };

    using Kind = FavoriteRowFacts::SharingMenu;
    // The set holds the path without a slash, so the lookup must normalise its input first.
    EXPECT_EQ(FavoriteRowFacts::sharingMenu("/p/Family/", sharing).kind, Kind::sharedFolder);
    const auto inside = FavoriteRowFacts::sharingMenu("/p/Family/2024", sharing);
    EXPECT_EQ(inside.kind, Kind::insideShare);
    EXPECT_EQ(inside.line, "Shared as part of “Family”");
    const auto mirror = FavoriteRowFacts::sharingMenu("/home/u/Shared/Trip", sharing);
    EXPECT_EQ(mirror.kind, Kind::insideMirror);
    EXPECT_EQ(mirror.line, "Shared with you by Ann");
    // The disabled-reason callback returns text for this path too, but that alone does not block
    // sharing; the folder must also lie inside the mirror.
    EXPECT_EQ(FavoriteRowFacts::sharingMenu("/p/Other", sharing).kind, Kind::shareable);
    EXPECT_EQ(FavoriteRowFacts::sharingMenu("/p/Other", FavoriteSharing{}).kind, Kind::shareable);
}

class FavoriteSidebarTest : public FolderModelTest {
protected:
    FavoriteSidebarTest() { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }
    // Runs even when a check in the test has failed, so no stored list leaks into the next test.
    ~FavoriteSidebarTest() override { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& folder : model->folders().get()) out.push_back(folder.url.filename().string());
        return out;
    }
    // Reads the saved records rather than the model, so it shows what was really written. A
    // missing key gives an empty list.
    static std::vector<std::string> storedNames() {
        std::vector<std::string> out;
        for (const Value& record : UserDefaults::standard().array(FolderManager::userDefaultsKey).value_or(ValueArray{}))
            out.push_back(fs::path(record["path"].stringOr("")).filename().string());
        return out;
    }
};

TEST_F(FavoriteSidebarTest, ReorderTableIsSavedAtOnce) {
    struct Case {
        std::size_t from;
        std::size_t to;
        std::vector<std::string> order;
    };
    // The second number is the final position of the moved item. For 0 onto 2, A is taken out,
    // leaving B, C, D, and put back at index 2, which gives B, C, A, D. An index of 4 or 9 lies
    // outside the four entries and leaves the order alone.
    for (const Case& c : std::vector<Case>{{0, 2, {"B", "C", "A", "D"}},
                                           {3, 1, {"A", "D", "B", "C"}},
                                           {1, 1, {"A", "B", "C", "D"}},
                                           {0, 3, {"B", "C", "D", "A"}},
                                           {3, 0, {"D", "A", "B", "C"}},
                                           {4, 0, {"A", "B", "C", "D"}},    // outside the list: no move
                                           {0, 9, {"A", "B", "C", "D"}}}) {
        SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.to));
        std::vector<MappedFolder> list;
        for (const char* name : {"A", "B", "C", "D"}) list.push_back(favourite(makeFolder(name)));
        model->folders().set(list);
        // Stores the starting order, so that cases without a move are not compared with what the
        // previous case saved.
        model->saveMappedFolders();
        FavoriteOrder::moveFavorite(*model, c.from, c.to);
        EXPECT_EQ(names(), c.order);
        // Read straight after the move, with no queue drained and no further save call:
        // moveFavorite has to save by itself.
        EXPECT_EQ(storedNames(), c.order);
    }
}

TEST_F(FavoriteSidebarTest, SidebarDropsAddFoldersAndPhotosOnceAndTraceTheRest) {
    const URL a = makeFolder("A");
    const URL b = makeFolder("B", {"x.jpg", "notes.txt"});
    const auto lines = bufferedLogLines([&] {
        // The same folder is dropped with and without a trailing slash, and the two must count as
        // one favourite.
        SidebarDrops::handleDroppedOnSidebar(*model, a / "");
        SidebarDrops::handleDroppedOnSidebar(*model, a);
        SidebarDrops::handleDroppedOnSidebar(*model, b / "x.jpg");
        SidebarDrops::handleDroppedOnSidebar(*model, b / "notes.txt");
        SidebarDrops::handleDroppedOnSidebar(*model, dir / "gone");
        // Drained inside the capture so that lines logged by queued work are collected as well.
        MainQueue::drain();
    });
    // Dropping x.jpg adds the photo itself, not the folder B that holds it.
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "x.jpg"}));
    EXPECT_TRUE(model->folders().get()[1].isPhoto);
    // Nothing was open: the first favourite opened.
    EXPECT_EQ(model->currentDirectory().get(), a);
    // A folder already listed still prints its line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "✅ Folder dropped on sidebar, adding to list (not navigating): " + a.string()),
              2);
    EXPECT_EQ(linesWith(lines, "❌"),
              (std::vector<std::string>{"❌ Dropped file is not a browsable image: " + (b / "notes.txt").string(),
                                        "❌ Dropped file doesn't exist: " + (dir / "gone").string()}));
    const std::string exists = "📊 File exists. IsDirectory: ";
    // Folder A was dropped twice, hence two "true" lines. The image and the text file give the two
    // "false" lines, and the missing path prints neither.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), exists + "true"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), exists + "false"), 2);
}

TEST_F(FavoriteSidebarTest, RowDropsCopyImagesAddFoldersAndRefuseOnPhotos) {
    // Both the plain name and the first copy name are already in use, which forces the dropped
    // beach.jpg to become "beach (copy 2).jpg".
    const URL target = makeFolder("Target", {"beach.jpg", "beach (copy).jpg"});
    const URL source = makeFolder("Source");
    writeFile(source / "beach.jpg", "new beach");
    writeFile(source / "shot.CR2", "raw");
    writeFile(source / "doc.pdf", "pdf");
    const URL other = makeFolder("Other");
    model->folders().set({favourite(target), favourite(source / "beach.jpg", true)});
    // A folder other than the target is open, so copying into the target should not start a scan.
    model->currentDirectory().set(other);
    const int scans = model->scanCounter();

    // Each drop returns true although only beach.jpg is copied. The result says that the row took
    // the drop, not that a file arrived.
    for (const char* name : {"beach.jpg", "shot.CR2", "doc.pdf"})
        EXPECT_TRUE(SidebarDrops::handleRowFileDrop(*model, model->folders().get()[0], source / name));
    MainQueue::drain();
    EXPECT_EQ(readFile(target / "beach (copy 2).jpg"), "new beach");
    // A clash of names must leave the existing file's content untouched.
    EXPECT_EQ(readFile(target / "beach.jpg"), "x");
    EXPECT_FALSE(fs::exists(target / "shot.CR2"));
    EXPECT_FALSE(fs::exists(target / "doc.pdf"));
    EXPECT_EQ(model->scanCounter(), scans);  // the favourite is not the open folder

    // A folder dropped on a row becomes a favourite at the end (once), and is not copied.
    EXPECT_TRUE(SidebarDrops::handleRowFileDrop(*model, model->folders().get()[0], other));
    // The trailing slash must not get the same folder listed a second time.
    EXPECT_TRUE(SidebarDrops::handleRowFileDrop(*model, model->folders().get()[0], other / ""));
    EXPECT_EQ(names(), (std::vector<std::string>{"Target", "beach.jpg", "Other"}));
    EXPECT_FALSE(fs::exists(target / "Other"));

    // A single-photo favourite refuses every drop.
    EXPECT_FALSE(SidebarDrops::handleRowFileDrop(*model, model->folders().get()[1], source / "beach.jpg"));
}

TEST(PublishFolderImagesTest, DirectVisibleImagesInNameOrder) {
    TempDir dir;
    // Digits are compared as numbers, so img2 comes before img10, where plain text order would put
    // img10 first. The hidden file and the text file are left out, while the upper-case JPG and
    // the raw file stay in.
    for (const char* name : {"img10.jpg", "img2.JPG", ".hidden.jpg", "notes.txt", "raw.CR2"}) writeFile(dir / name, "x");
    fs::create_directories(dir / "Sub");
    // An image one level down must not be listed, as only direct children count.
    writeFile(dir / "Sub" / "deep.jpg", "x");
    std::vector<std::string> names;
    for (const auto& url : publishFolderImages(dir.path())) names.push_back(url.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"img2.JPG", "img10.jpg", "raw.CR2"}));

    TempDir onlyFolders;
    fs::create_directories(onlyFolders / "Sub");
    EXPECT_TRUE(publishFolderImages(onlyFolders.path()).empty());
    // A folder that does not exist gives an empty list, just like one holding only subfolders.
    EXPECT_TRUE(publishFolderImages(dir / "missing").empty());
}

}  // namespace
}  // namespace vt::test
