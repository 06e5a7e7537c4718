// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"

#include "Browser/Model/CatalogStore.h"
#include "Browser/Model/Catalogue/CatalogTreeWalk.h"
#include "Browser/Model/Catalogue/CatalogWalk.h"

#include <sqlite3.h>

#include <linux/capability.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace vt::test {
namespace {

using platform::UserDefaults;

// Runs `work` on a thread that has given up the power to pass over file permissions (root
// has it), so that a folder without permissions refuses it as it refuses any user. Capabilities
// belong to a thread: the rest of the process keeps them.
void withoutPermissionOverride(const std::function<void()>& work) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
            ::syscall(SYS_capset, &header, data);
        }
        work();
    }).join();
}

bool canList(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    return !error;
}

std::vector<std::string> fileNames(const std::vector<ImageFile>& images) {
    std::vector<std::string> out;
    for (const auto& image : images) out.push_back(image.url().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A folder that was listed as a folder and is gone, or no longer a folder, when the walk
// opens it: the walk passes over it and finishes the rest of the tree.
TEST(CatalogTreeWalkTest, AFolderThatChangesBeforeItIsOpenedIsPassedOver) {
    TempDir dir;
    const auto root = dir / "Library";
    for (const char* folder : {"gone", "file-now", "kept"}) writeFile(root / folder / "inner.jpg", "x");
    std::vector<std::string> visited;
    const bool finished = walkFolderTree(root, [&](const std::filesystem::path& url) {
        visited.push_back(url.lexically_relative(root).string());
        if (url.filename() == "gone") std::filesystem::remove_all(url);
        if (url.filename() == "file-now") {
            std::filesystem::remove_all(url);
            writeFile(url, "not a folder");
        }
        return url.extension().empty() ? TreeStep::descend : TreeStep::next;
    });
    EXPECT_TRUE(finished);
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"file-now", "gone", "kept", "kept/inner.jpg"}));
}

TEST(CatalogWalkGapsTest, AStoredImageStaysUnlessAFolderBetweenWasListedToItsEnd) {
    const std::set<std::string> listed{"/lib", "/lib/card/done", "/lib/cards"};
    const struct {
        const char* image;
        const char* passedOver;
        bool kept;
    } cases[] = {
        {"/lib/card/a.jpg", "/lib/card", true},
        {"/lib/card/deep/er/a.jpg", "/lib/card", true},
        {"/lib/card/done/a.jpg", "/lib/card", false},       // its folder was listed without it
        {"/lib/card/done/more/a.jpg", "/lib/card", false},  // a folder between was listed
        {"/lib/cards/a.jpg", "/lib/card", false},           // not below it
        {"/lib/a.jpg", "/lib/card", false},
        {"/lib/card/a.jpg", "/lib/card/a.jpg", true},  // the entry itself could not be read
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepsStoredImage(c.image, c.passedOver, listed), c.kept) << c.image << " below " << c.passedOver;
}

TEST(CatalogRootsKeyTest, NoTwoListsOfPathsShareAKey) {
    using Roots = std::vector<std::filesystem::path>;
    EXPECT_EQ(FolderManager::catalogRootsKey({}), "");
    const std::vector<Roots> lists{{"/a|b"}, {"/a", "b"}, {"/a|", "b"}, {"/a", "|b"}, {"/a"}, {"/a", ""}};
    std::set<std::string> keys;
    for (const auto& roots : lists) keys.insert(FolderManager::catalogRootsKey(roots));
    EXPECT_EQ(keys.size(), lists.size());
}

TEST(CatalogStoreTest, SavesLoadsByKeyAndAFailedSaveLeavesTheOldCache) {
    TempDir dir;
    const auto file = dir / "Plumbrook" / "catalog.sqlite";
    CatalogStore store(file);
    ASSERT_TRUE(store.isOpen());
    const std::vector<CatalogStore::Entry> rows{{"/p/a.jpg", 10.5, "JPEG image"}, {"/p/b.png", 20, "PNG image"}};
    EXPECT_FALSE(store.load("k").has_value());
    ASSERT_TRUE(store.save("k", rows));
    EXPECT_EQ(store.load("k"), rows);
    EXPECT_FALSE(store.load("other").has_value());
    ASSERT_TRUE(store.save("empty", {}));
    EXPECT_EQ(store.load("empty"), std::vector<CatalogStore::Entry>{});
    ASSERT_TRUE(store.save("k", rows));

    // A row that the database refuses part-way through the save.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path='/bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(store.save("new", {{"/p/c.jpg", 1, "JPEG image"}, {"/bad", 2, "JPEG image"}}));
    EXPECT_FALSE(store.load("new").has_value());
    EXPECT_EQ(store.load("k"), rows);
}

class CatalogTest : public FolderModelTest {
protected:
    CatalogTest() { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }
    ~CatalogTest() override { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }

    // Runs the catalogue work queued so far and what it handed to the main queue.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            model->catalogQueue()->sync([] {});
            platform::MainQueue::drain();
        }
    }

    static std::vector<std::string> names(const std::vector<ImageFile>& images) {
        std::vector<std::string> out;
        for (const auto& image : images) out.push_back(image.url().filename().string());
        return out;
    }

    static std::vector<std::string> rows(const std::vector<FileTypeFilter>& types) {
        std::vector<std::string> out;
        for (const auto& row : types) out.push_back(row.name + " " + std::to_string(row.count) + (row.isSelected ? " *" : ""));
        return out;
    }

    void useFavourites(const std::vector<URL>& urls) {
        std::vector<MappedFolder> list;
        for (const auto& url : urls) list.push_back(MappedFolder{UUID::random(), url, false, true});
        model->folders().set(std::move(list));
        model->saveMappedFolders();
    }
};

TEST_F(CatalogTest, TheBuildListsImagesOfEveryFavouriteAndARestartRestoresThem) {
    const URL library = makeFolder("Library", {"b.jpg", "A.png", ".hidden.jpg", "notes.txt", "sub/", "Album.photoslibrary/"});
    writeFile(library / "sub" / "c.JPEG", "x");
    writeFile(library / "sub" / "b.jpg", "x");
    writeFile(library / "Album.photoslibrary" / "inside.jpg", "x");
    std::filesystem::create_symlink(library / "b.jpg", library / "link.tif");
    const URL single = makeFolder("Single", {"solo.heic"}) / "solo.heic";
    useFavourites({library, single, library / "sub"});

    model->rebuildCatalogIfNeeded(true);
    settle();
    EXPECT_EQ(names(model->catalogAllImages()),
              (std::vector<std::string>{"A.png", "b.jpg", "b.jpg", "c.JPEG", "link.tif", "solo.heic"}));
    EXPECT_EQ(rows(model->catalogTypes().get()),
              (std::vector<std::string>{"HEIC image 1", "JPEG image 3", "PNG image 1", "TIFF image 1"}));

    // A selected row survives a rebuild and makes the grid show the catalogue's images.
    auto types = model->catalogTypes().get();
    types[2].isSelected = true;
    model->catalogTypes().set(types);
    EXPECT_TRUE(model->isCatalogFilterActive());
    std::filesystem::remove(library / "A.png");
    writeFile(library / "d.png", "x");
    model->rebuildCatalogIfNeeded(true);
    settle();
    EXPECT_EQ(rows(model->catalogTypes().get())[2], "PNG image 1 *");
    ASSERT_EQ(model->itemsToFilter().size(), 1u);
    EXPECT_EQ(model->itemsToFilter()[0].imageFile()->url().filename(), "d.png");
    model->clearCatalogFilter();
    EXPECT_FALSE(model->isCatalogFilterActive());

    // The next launch has the rows and images before any build; all rows unselected.
    model.reset();
    platform::MainQueue::drain();
    model = FolderManager::make(*selection, sortStore, *warmer);
    settle();
    EXPECT_EQ(model->catalogGeneration(), 0);
    EXPECT_EQ(names(model->catalogAllImages()),
              (std::vector<std::string>{"b.jpg", "b.jpg", "c.JPEG", "d.png", "link.tif", "solo.heic"}));
    EXPECT_EQ(rows(model->catalogTypes().get()),
              (std::vector<std::string>{"HEIC image 1", "JPEG image 3", "PNG image 1", "TIFF image 1"}));
}

// The walk pauses on its superseded check after 200 entries; with 198 images in each
// subfolder, the 200th entry is the second subfolder, just listed and not yet opened.
TEST_F(CatalogTest, ASubfolderRemovedMidWalkIsPassedOverAndTheRestIsCatalogued) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {});
    for (const char* folder : {"one", "two", "three"})
        for (int i = 0; i < 198; ++i) writeFile(library / folder / (std::string(folder) + std::to_string(i) + ".jpg"), "x");
    std::vector<URL> listed;
    for (const auto& entry : std::filesystem::directory_iterator(library)) listed.push_back(entry.path());
    ASSERT_EQ(listed.size(), 3u);

    int checks = 0;
    const auto found = walkCatalog(
        {library}, FolderManager::catalogRootsKey({library}),
        [&] {
            if (++checks == 1) std::filesystem::remove_all(listed[1]);
            return false;
        },
        [](const CatalogContents&) {});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->counts, (std::map<std::string, std::int64_t>{{"JPEG image", 2 * 198}}));
    std::set<std::string> folders;
    for (const auto& image : found->images) folders.insert(image.url().parent_path().string());
    EXPECT_EQ(folders, (std::set<std::string>{listed[0].string(), listed[2].string()}));
}

// A card reader's folder that answers with an I/O error keeps what the last walk found in it,
// while a folder read to its end shows what it holds now; the save keeps them too.
TEST_F(CatalogTest, AFolderThatCannotBeReadKeepsItsStoredImages) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {"a.jpg", "card/", "other/"});
    writeFile(library / "card" / "b.jpg", "x");
    writeFile(library / "card" / "inner" / "c.png", "x");
    writeFile(library / "other" / "d.jpg", "x");
    const std::vector<URL> roots{library};
    const std::string key = FolderManager::catalogRootsKey(roots);
    const auto noProgress = [](const CatalogContents&) {};
    auto first = walkCatalog(roots, key, [] { return false; }, noProgress);
    ASSERT_TRUE(first.has_value());
    // The store of this walk alone: builds of other models may be saving to the shared one.
    CatalogSources sources;
    sources.stored = [&, saved = catalogStoreEntries(first->images)](const std::string& asked) {
        return asked == key ? std::optional(saved) : std::nullopt;
    };

    std::filesystem::remove(library / "other" / "d.jpg");
    const timespec later[2] = {{1900000000, 0}, {1900000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (library / "card" / "b.jpg").c_str(), later, 0), 0);
    sources.open = [&](const std::filesystem::path& folder, std::error_code& error) {
        if (folder == library / "card") {
            error = std::make_error_code(std::errc::io_error);
            return std::filesystem::directory_iterator();
        }
        return openFolderListing(folder, error);
    };
    auto second = walkCatalog(roots, key, [] { return false; }, noProgress, sources);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(fileNames(second->images), (std::vector<std::string>{"a.jpg", "b.jpg", "c.png"}));
    EXPECT_EQ(second->counts, (std::map<std::string, std::int64_t>{{"JPEG image", 2}, {"PNG image", 1}}));
    // As the store has it: the walk could not see the newer date.
    for (const auto& image : second->images) {
        if (image.url().filename() == "b.jpg") {
            EXPECT_LT(image.modificationDate(), Date(std::chrono::seconds(1900000000)));
        }
    }

    // What the build saves.
    std::set<std::string> savedPaths;
    for (const auto& entry : catalogStoreEntries(second->images)) savedPaths.insert(entry.path);
    EXPECT_EQ(savedPaths, (std::set<std::string>{(library / "a.jpg").string(), (library / "card" / "b.jpg").string(),
                                                 (library / "card" / "inner" / "c.png").string()}));
}

// A folder listed, then gone when the walk comes to it, keeps its stored images as well.
TEST_F(CatalogTest, AFolderThatVanishesDuringTheWalkKeepsItsStoredImages) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {});
    for (const char* folder : {"one", "two", "three"})
        for (int i = 0; i < 198; ++i) writeFile(library / folder / (std::string(folder) + std::to_string(i) + ".jpg"), "x");
    const std::vector<URL> roots{library};
    const std::string key = FolderManager::catalogRootsKey(roots);
    auto first = walkCatalog(roots, key, [] { return false; }, [](const CatalogContents&) {});
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->images.size(), 3u * 198);
    CatalogSources sources;
    sources.stored = [saved = catalogStoreEntries(first->images)](const std::string&) { return std::optional(saved); };

    // The 200th entry is the second subfolder, listed and not yet looked at.
    std::vector<URL> listed;
    for (const auto& entry : std::filesystem::directory_iterator(library)) listed.push_back(entry.path());
    int checks = 0;
    const auto found = walkCatalog(
        roots, key,
        [&] {
            if (++checks == 1) std::filesystem::remove_all(listed[1]);
            return false;
        },
        [](const CatalogContents&) {}, sources);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->counts, (std::map<std::string, std::int64_t>{{"JPEG image", 3 * 198}}));
    std::set<std::string> folders;
    for (const auto& image : found->images) folders.insert(image.url().parent_path().string());
    EXPECT_EQ(folders, (std::set<std::string>{listed[0].string(), listed[1].string(), listed[2].string()}));
}

TEST_F(CatalogTest, APhotoDeletedDuringTheWalkIsNotKeptFromTheStore) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {});
    for (int i = 0; i < 250; ++i) writeFile(library / ("p" + std::to_string(i) + ".jpg"), "x");
    const std::vector<URL> roots{library};
    const std::string key = FolderManager::catalogRootsKey(roots);
    auto first = walkCatalog(roots, key, [] { return false; }, [](const CatalogContents&) {});
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->images.size(), 250u);
    CatalogSources sources;
    sources.stored = [saved = catalogStoreEntries(first->images)](const std::string&) { return std::optional(saved); };

    // Every photo is deleted once the walk has looked at 200 of them: the 50 it had listed and
    // not yet looked at are gone, not entries it could not read.
    const auto found = walkCatalog(
        roots, key,
        [&] {
            for (int i = 0; i < 250; ++i) std::filesystem::remove(library / ("p" + std::to_string(i) + ".jpg"));
            return false;
        },
        [](const CatalogContents&) {}, sources);
    ASSERT_TRUE(found.has_value());
    EXPECT_LE(found->images.size(), 200u);
}

// A subfolder and a favourite that this user may not read are passed over; the rest of the
// favourites is catalogued.
TEST_F(CatalogTest, UnreadableFoldersArePassedOverAndTheRestIsCatalogued) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {"a.jpg", "locked/", "open/"});
    writeFile(library / "locked" / "hidden-from-us.jpg", "x");
    writeFile(library / "open" / "b.png", "x");
    const URL lockedRoot = makeFolder("Locked", {"c.jpg"});
    const URL after = makeFolder("After", {"d.jpg"});
    for (const URL& folder : {library / "locked", lockedRoot}) ASSERT_EQ(::chmod(folder.c_str(), 0), 0);

    const std::vector<URL> roots{library, lockedRoot, after};
    std::optional<CatalogContents> found;
    bool refused = true;
    withoutPermissionOverride([&] {
        refused = !canList(library / "locked") && !canList(lockedRoot);
        found = walkCatalog(roots, FolderManager::catalogRootsKey(roots), [] { return false; }, [](const CatalogContents&) {});
    });
    for (const URL& folder : {library / "locked", lockedRoot}) ::chmod(folder.c_str(), 0755);
    if (!refused) GTEST_SKIP() << "this system lets the test read a folder without permissions";

    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(fileNames(found->images), (std::vector<std::string>{"a.jpg", "b.png", "d.jpg"}));
    EXPECT_EQ(found->counts, (std::map<std::string, std::int64_t>{{"JPEG image", 2}, {"PNG image", 1}}));
}

TEST_F(CatalogTest, ARebuildStartsOnlyForNewFavouritesOrAnOldCatalogue) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {"a.jpg"});
    useFavourites({library});
    struct Step {
        double advance;
        bool expectBuild;
    };
    // The first always builds; then 900 s while the catalogue has images.
    model->rebuildCatalogIfNeeded(false);
    settle();
    ASSERT_EQ(model->catalogAllImages().size(), 1u);
    for (const Step step : {Step{0, false}, Step{899, false}, Step{1, true}, Step{20, false}}) {
        clock.clock().advance(platform::Duration(step.advance));
        const auto before = model->catalogGeneration();
        model->rebuildCatalogIfNeeded(false);
        settle();
        EXPECT_EQ(model->catalogGeneration() != before, step.expectBuild) << step.advance;
    }
    // Another list of favourites builds at once, and force always does.
    useFavourites({library, makeFolder("More")});
    auto before = model->catalogGeneration();
    model->rebuildCatalogIfNeeded(false);
    EXPECT_EQ(model->catalogGeneration(), before + 1);
    model->rebuildCatalogIfNeeded(true);
    EXPECT_EQ(model->catalogGeneration(), before + 2);
    settle();

    // An empty catalogue is tried again after 20 s.
    std::filesystem::remove(library / "a.jpg");
    model->rebuildCatalogIfNeeded(true);
    settle();
    ASSERT_TRUE(model->catalogAllImages().empty());
    before = model->catalogGeneration();
    clock.clock().advance(platform::Duration(19.5));
    model->rebuildCatalogIfNeeded(false);
    EXPECT_EQ(model->catalogGeneration(), before);
    clock.clock().advance(platform::Duration(0.5));
    model->rebuildCatalogIfNeeded(false);
    EXPECT_EQ(model->catalogGeneration(), before + 1);
    settle();
}

// Photos another program copies into a favourite, and photos moved to the Trash, show in the
// catalogue's rows at the open folder's next scan, not after the quarter of an hour between
// rebuilds; a folder whose listing the walk cannot agree with asks for one rebuild only.
TEST_F(CatalogTest, FilesThatComeOrGoInAnOpenFavouriteReachTheRowsAtTheNextScan) {
    ManualClockScope clock;
    const URL library = makeFolder("Library", {"a.jpg", "sub/"});
    const URL elsewhere = makeFolder("Elsewhere", {"x.jpg"});
    useFavourites({library});
    model->rebuildCatalogIfNeeded(false);
    settle();
    open(library);
    settle();
    ASSERT_EQ(rows(model->catalogTypes().get()), std::vector<std::string>{"JPEG image 1"});
    const auto rescan = [&] {
        model->refreshCurrentDirectory();
        platform::MainQueue::drain();
        settle();
    };
    const auto generation = model->catalogGeneration();
    rescan();
    EXPECT_EQ(model->catalogGeneration(), generation) << "nothing changed: no rebuild";

    writeFile(library / "b.tif", "x");
    writeFile(library / "c.png", "x");
    rescan();
    EXPECT_EQ(rows(model->catalogTypes().get()),
              (std::vector<std::string>{"JPEG image 1", "PNG image 1", "TIFF image 1"}));
    std::filesystem::remove(library / "a.jpg");
    rescan();
    EXPECT_EQ(rows(model->catalogTypes().get()), (std::vector<std::string>{"PNG image 1", "TIFF image 1"}));

    // A subfolder scanned alone counts too; a folder outside the favourites never rebuilds.
    writeFile(library / "sub" / "d.jpg", "x");
    open(library / "sub");
    settle();
    EXPECT_EQ(rows(model->catalogTypes().get()),
              (std::vector<std::string>{"JPEG image 1", "PNG image 1", "TIFF image 1"}));
    const auto before = model->catalogGeneration();
    open(elsewhere);
    settle();
    rescan();
    EXPECT_EQ(model->catalogGeneration(), before);
}

}  // namespace
}  // namespace vt::test
