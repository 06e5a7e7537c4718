// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewFiles.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/MultiResolutionCache.h"
#include "CacheTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using Colour = std::array<int, 3>;

constexpr Colour kRed = {220, 30, 30}, kGreen = {30, 200, 40}, kBlue = {40, 60, 230}, kYellow = {240, 220, 20},
                 kWhite = {250, 250, 250}, kPurple = {150, 40, 160}, kMosaicBackground = {26, 26, 28};

platform::Picture solidThumbnail(Colour colour) {
    auto buffer = platform::PictureBuffer::allocate(64, 43, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) buffer.row(y)[x * 3 + c] = std::uint8_t(colour[std::size_t(c)]);
    return std::move(buffer).freeze(platform::ColorSpace::sRGB());
}

bool looksLike(const platform::Picture& picture, int x, int y, Colour expected) {
    const std::uint8_t* p = picture.row(y) + std::size_t(x) * std::size_t(picture.format().bytesPerPixel());
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - expected[std::size_t(c)]) > 2) return false;
    return true;
}

// The thumbnail cache as the store sees it: each photo's 256 px level is a picture of its
// colour under its develop state. Levels are answered at once, or held until the test lets
// them go.
class FakeLevels {
public:
    void set(const fs::path& photo, Colour colour, std::string state = "neutral") {
        std::lock_guard guard(lock_);
        colours_[photo] = colour;
        states_[photo] = std::move(state);
    }
    void fail(const fs::path& photo) {
        std::lock_guard guard(lock_);
        failing_.insert(photo);
    }
    void hold(bool on) {
        std::lock_guard guard(lock_);
        holding_ = on;
    }
    // Answers the held requests (all, or all but the photo given) with the current colours.
    void release(const std::optional<fs::path>& keep = std::nullopt) {
        std::vector<std::pair<fs::path, PictureCallback>> answering;
        {
            std::lock_guard guard(lock_);
            for (auto& request : held_) {
                if (keep && request.first == *keep)
                    kept_.push_back(std::move(request));
                else
                    answering.push_back(std::move(request));
            }
            held_.clear();
        }
        for (auto& [photo, callback] : answering) callback(picture(photo));
    }
    std::vector<fs::path> requested() const {
        std::lock_guard guard(lock_);
        return requested_;
    }
    std::set<fs::path> monitored() const {
        std::lock_guard guard(lock_);
        return monitored_;
    }

    FavoriteThumbnailStore::LevelSource source(const std::shared_ptr<FakeLevels>& self) {
        FavoriteThumbnailStore::LevelSource levels;
        levels.startSidecarMonitoring = [self](const fs::path& photo) {
            std::lock_guard guard(self->lock_);
            self->monitored_.insert(photo);
        };
        levels.developStateKey = [self](const fs::path& photo) {
            std::lock_guard guard(self->lock_);
            return self->states_[photo];
        };
        levels.requestTinyLevel = [self](const fs::path& photo, PictureCallback callback) {
            {
                std::lock_guard guard(self->lock_);
                self->requested_.push_back(photo);
                if (self->holding_) {
                    self->held_.emplace_back(photo, std::move(callback));
                    return;
                }
            }
            callback(self->picture(photo));
        };
        return levels;
    }

private:
    std::optional<platform::Picture> picture(const fs::path& photo) {
        std::lock_guard guard(lock_);
        if (failing_.count(photo) || !colours_.count(photo)) return std::nullopt;
        return solidThumbnail(colours_[photo]);
    }

    mutable std::mutex lock_;
    std::map<fs::path, Colour> colours_;
    std::map<fs::path, std::string> states_;
    std::set<fs::path> failing_;
    bool holding_ = false;
    std::vector<std::pair<fs::path, PictureCallback>> held_, kept_;
    std::vector<fs::path> requested_;
    std::set<fs::path> monitored_;
};

class FavoriteThumbnailStoreTest : public ::testing::Test {
protected:
    FavoriteThumbnailStoreTest() {
        folder = root.path() / "Favourite";
        fs::create_directories(folder);
        startProcess();
    }
    ~FavoriteThumbnailStoreTest() override { MainQueue::drain(); }

    std::shared_ptr<FavoriteThumbnailStore> makeStore() {
        FavoriteThumbnailStore::Environment environment;
        environment.directory = directory();
        environment.levels = levels->source(levels);
        environment.isOnUnmountedVolume = [this](const fs::path& path) {
            std::lock_guard guard(offlineLock);
            return offline.count(path) > 0;
        };
        environment.notifications = &center;
        return FavoriteThumbnailStore::create(std::move(environment));
    }
    // A new store on the same files, as the next process makes it, its publications counted.
    void startProcess() {
        store = makeStore();
        publications = store->previews().subscribe([this](const FavoriteThumbnailStore::PreviewMap&) { ++published; });
    }
    fs::path directory() const { return root.path() / "Plumbrook" / "FavoritePreviews"; }

    // A photo directly in the folder, `age` seconds old (larger is older).
    fs::path addPhoto(const std::string& name, Colour colour, int age, std::size_t size = 100) {
        const fs::path path = folder / name;
        test::writeFile(path, std::string(size, 'x'));
        test::setModificationDate(path, test::referenceDate(700'000'000.0 - age));
        levels->set(path, colour);
        return path;
    }
    void setFolderDate(double seconds) { test::setModificationDate(folder, test::referenceDate(seconds)); }
    // A red photo and an older green one in the folder, its date set, drawn once; the levels
    // asked for so far.
    std::size_t drawTwoPhotos(double folderDate) {
        addPhoto("a.jpg", kRed, 10);
        addPhoto("b.jpg", kGreen, 20);
        setFolderDate(folderDate);
        refresh(false);
        EXPECT_TRUE(mosaic());
        return levels->requested().size();
    }

    void refresh(bool force) {
        store->refresh(folder, force);
        MainQueue::drain();
    }
    std::optional<platform::Picture> mosaic() const { return store->image(folder); }
    // What one process wrote is on disk before the next one starts.
    void settle() {
        for (int i = 0; i < 1'000'000 && !store->isSettled(); ++i) std::this_thread::yield();
        ASSERT_TRUE(store->isSettled());
    }

    test::TempDir root;
    test::ManualClockScope clock;
    platform::NotificationCenter center;
    std::shared_ptr<FakeLevels> levels = std::make_shared<FakeLevels>();
    std::mutex offlineLock;
    std::set<fs::path> offline;
    fs::path folder;
    std::shared_ptr<FavoriteThumbnailStore> store;
    int published = 0;
    platform::Subscription publications;
};

TEST_F(FavoriteThumbnailStoreTest, ComposesTheFourNewestPhotosCountsThemAllAndPersists) {
    const auto oldest = addPhoto("e.jpg", kWhite, 50, 10);
    addPhoto("a.jpg", kRed, 10, 20);
    addPhoto("b.jpg", kGreen, 20, 30);
    addPhoto("c.jpg", kBlue, 30, 40);
    addPhoto("d.jpg", kYellow, 40, 50);
    std::vector<std::string> announced;
    const auto token = center.addObserver("VTFolderPreviewDidPersist", nullptr, [&](const platform::Notification& n) {
        announced.push_back(n.userInfo.at("path").stringOr(""));
    });

    refresh(false);
    const auto image = mosaic();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 256);
    EXPECT_TRUE(looksLike(*image, 62, 62, kRed));       // newest, top left
    EXPECT_TRUE(looksLike(*image, 193, 62, kGreen));
    EXPECT_TRUE(looksLike(*image, 62, 193, kBlue));
    EXPECT_TRUE(looksLike(*image, 193, 193, kYellow));
    EXPECT_EQ(store->photoCount(folder), 5);
    EXPECT_EQ(store->totalBytes(folder), 150);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(levels->requested().size(), 4u);
    EXPECT_FALSE(levels->monitored().count(oldest));
    EXPECT_EQ(levels->monitored().size(), 4u);

    const auto base = FavoriteThumbnailStore::previewFileURL(folder, directory());
    EXPECT_EQ(FavoriteThumbnailStore::loadPersistedIndex(folder, directory()), std::make_pair(std::int64_t(5), std::int64_t(150)));
    const auto persisted = FavoritePreviewFiles::readMosaic(directory(), folder);
    ASSERT_TRUE(persisted);
    EXPECT_TRUE(persisted->samePixels(*image));
    EXPECT_EQ(announced, std::vector<std::string>{folder.string()});
    center.removeObserver(token);
}

TEST_F(FavoriteThumbnailStoreTest, APhotoWithoutTileIsLeftOutAndTheFifthDoesNotStepIn) {
    struct Case {
        const char* name;
        const char* newestButOne;  // the second newest photo's name
        bool fails;
    };
    for (const Case& c : {Case{"generation failed", "b.jpg", true}, Case{"x3f", "b.X3F", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        addPhoto("a.jpg", kRed, 10);
        const auto second = addPhoto(c.newestButOne, kGreen, 20);
        if (c.fails) levels->fail(second);
        addPhoto("c.jpg", kBlue, 30);
        addPhoto("d.jpg", kYellow, 40);
        addPhoto("e.jpg", kWhite, 50);
        const auto before = levels->requested().size();
        store->refresh(folder, true);
        MainQueue::drain();
        const auto image = mosaic();
        ASSERT_TRUE(image);
        // The three-image layout: a column, then two squares on the right.
        EXPECT_TRUE(looksLike(*image, 62, 128, kRed));
        EXPECT_TRUE(looksLike(*image, 193, 62, kBlue));
        EXPECT_TRUE(looksLike(*image, 193, 193, kYellow));
        EXPECT_EQ(store->photoCount(folder), 5);
        EXPECT_EQ(levels->requested().size() - before, c.fails ? 4u : 3u);  // an X3F is never asked for
        // The photo without tile is remembered: the same photos again compose nothing.
        store->refresh(folder, true);
        MainQueue::drain();
        EXPECT_EQ(levels->requested().size() - before, c.fails ? 4u : 3u);
    }
}

TEST_F(FavoriteThumbnailStoreTest, ASinglePhotoFavoriteFillsTheMosaic) {
    const auto photo = addPhoto("only.nef", kPurple, 5, 777);
    store->refresh(photo, false);
    MainQueue::drain();
    const auto image = store->image(photo);
    ASSERT_TRUE(image);
    EXPECT_TRUE(looksLike(*image, 0, 0, kPurple));
    EXPECT_TRUE(looksLike(*image, 128, 128, kPurple));
    EXPECT_TRUE(looksLike(*image, 255, 255, kPurple));
    EXPECT_EQ(store->photoCount(photo), 1);
    EXPECT_EQ(store->totalBytes(photo), 777);
}

TEST_F(FavoriteThumbnailStoreTest, RepeatedRefreshesOfAnUnchangedFolderAreCheap) {
    const auto asked = drawTwoPhotos(600'000'000);
    ASSERT_TRUE(mosaic());

    // A photo in a subfolder moves no date of the folder itself.
    test::writeFile(folder / "sub" / "c.jpg", std::string(1000, 'x'));
    setFolderDate(600'000'000);

    clock.advance(7.9);
    refresh(false);  // too soon after the scan: dropped
    clock.advance(0.1);
    refresh(false);  // folder date unchanged: only confirmed, so the new photo is not counted yet
    EXPECT_EQ(store->photoCount(folder), 2);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(levels->requested().size(), asked);

    // A forced refresh scans: same newest photos and dates, so the mosaic stays and only the
    // new count is published.
    refresh(true);
    EXPECT_EQ(store->photoCount(folder), 3);
    EXPECT_EQ(published, 2);
    refresh(true);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(levels->requested().size(), asked);

    // A new photo changes the folder's date: the next refresh scans and composes.
    clock.advance(8);
    addPhoto("new.jpg", kBlue, 1);
    setFolderDate(600'000'100);
    refresh(false);
    EXPECT_EQ(store->photoCount(folder), 4);
    EXPECT_TRUE(looksLike(*mosaic(), 62, 128, kBlue));
    EXPECT_GT(levels->requested().size(), asked);
}

TEST_F(FavoriteThumbnailStoreTest, CacheInvalidatedForAShownPhotoRecomposesTheMosaic) {
    const auto a = addPhoto("a.jpg", kRed, 10);
    const auto b = addPhoto("b.jpg", kGreen, 20);
    const auto stranger = folder.parent_path() / "Elsewhere" / "x.jpg";
    setFolderDate(600'000'000);
    refresh(false);
    ASSERT_TRUE(looksLike(*mosaic(), 193, 128, kGreen));
    const auto asked = levels->requested().size();

    // Notifications that name no photo of the mosaic change nothing in it.
    center.post("CacheInvalidated", nullptr, {});
    center.post("CacheInvalidated", nullptr, {{"imageURL", Value(42)}});
    center.post("CacheInvalidated", nullptr, {{"imageURL", Value(stranger)}});
    MainQueue::drain();
    EXPECT_EQ(levels->requested().size(), asked);

    // b's levels were invalidated (developed, rotated, rewritten: the notification does not
    // say); the folder's dates did not move, and here not even the develop key did.
    levels->set(b, kPurple);
    center.post("CacheInvalidated", nullptr, {{"imageURL", Value(b)}});
    MainQueue::drain();
    EXPECT_TRUE(looksLike(*mosaic(), 193, 128, kPurple));
    EXPECT_TRUE(looksLike(*mosaic(), 62, 128, kRed));
    EXPECT_EQ(levels->requested().size(), asked + 2);
    (void)a;
}

TEST_F(FavoriteThumbnailStoreTest, ADevelopChangeSeenOnlyInTheSidecarRecomposes) {
    addPhoto("a.jpg", kRed, 10);
    const auto b = addPhoto("b.jpg", kGreen, 20);
    setFolderDate(600'000'000);
    refresh(false);
    ASSERT_TRUE(looksLike(*mosaic(), 193, 128, kGreen));

    levels->set(b, kPurple, "contrast+20");
    clock.advance(8);
    refresh(false);  // the folder's date is unchanged, the develop state is not
    EXPECT_TRUE(looksLike(*mosaic(), 193, 128, kPurple));
}

TEST_F(FavoriteThumbnailStoreTest, AnInvalidationDuringCompositionComposesAgain) {
    addPhoto("a.jpg", kRed, 10);
    const auto b = addPhoto("b.jpg", kGreen, 20);
    levels->hold(true);
    refresh(true);
    EXPECT_FALSE(mosaic());

    // Developed while its old level was being read: the refresh it causes is dropped (the
    // folder is being composed) but remembered.
    center.post("CacheInvalidated", nullptr, {{"imageURL", Value(b)}});
    MainQueue::drain();
    refresh(true);  // dropped too
    EXPECT_EQ(levels->requested().size(), 2u);
    levels->release();  // answered with the old levels... then
    levels->set(b, kPurple, "developed");
    MainQueue::drain();
    ASSERT_TRUE(mosaic());
    EXPECT_EQ(levels->requested().size(), 4u);  // ...composed again
    levels->release();
    MainQueue::drain();
    EXPECT_TRUE(looksLike(*mosaic(), 193, 128, kPurple));
}

TEST_F(FavoriteThumbnailStoreTest, ALevelThatNeverArrivesDoesNotBlockTheFolderForGood) {
    const auto a = addPhoto("a.jpg", kRed, 10);
    addPhoto("b.jpg", kGreen, 20);
    addPhoto("c.jpg", kBlue, 30);
    setFolderDate(600'000'000);
    levels->hold(true);
    refresh(false);
    levels->release(a);  // every answer but a's
    MainQueue::drain();
    EXPECT_FALSE(mosaic());

    clock.advance(FavoriteThumbnailStore::kCompositionTimeout);
    ASSERT_TRUE(mosaic());
    EXPECT_TRUE(looksLike(*mosaic(), 62, 128, kGreen));  // two tiles: b and c
    EXPECT_TRUE(looksLike(*mosaic(), 193, 128, kBlue));

    // The missing tile is asked for again, although nothing in the folder changed.
    levels->hold(false);
    clock.advance(8);
    refresh(false);
    EXPECT_TRUE(looksLike(*mosaic(), 62, 62, kRed));
}

TEST_F(FavoriteThumbnailStoreTest, EmptyFoldersPublishOnceAndUnmountedVolumesKeepTheirPreview) {
    refresh(true);
    ASSERT_EQ(published, 1);
    EXPECT_FALSE(mosaic());
    EXPECT_EQ(store->photoCount(folder), 0);
    EXPECT_EQ(store->totalBytes(folder), 0);
    refresh(true);
    EXPECT_EQ(published, 1);  // the same result again: nothing new to tell

    addPhoto("a.jpg", kRed, 10, 64);
    refresh(true);
    ASSERT_TRUE(mosaic());
    const int before = published;
    {
        std::lock_guard guard(offlineLock);
        offline.insert(folder);
    }
    fs::remove_all(folder);  // the disk was unplugged
    refresh(true);
    EXPECT_EQ(published, before);
    EXPECT_TRUE(mosaic());
    EXPECT_EQ(store->photoCount(folder), 1);

    // Never seen before, offline now: nothing to show.
    const fs::path unseen = root.path() / "Unseen";
    {
        std::lock_guard guard(offlineLock);
        offline.insert(unseen);
    }
    store->refresh(unseen, true);
    MainQueue::drain();
    EXPECT_FALSE(store->photoCount(unseen));
    EXPECT_EQ(published, before);
}

TEST_F(FavoriteThumbnailStoreTest, PersistedPreviewsAreShownAtStartButNeverReplaceFreshOnes) {
    addPhoto("a.jpg", kRed, 10, 11);
    addPhoto("b.jpg", kGreen, 20, 22);
    refresh(true);
    const auto composed = mosaic();
    ASSERT_TRUE(composed);
    const fs::path fresh = root.path() / "Fresh";
    fs::create_directories(fresh);
    // Another copy's index without bytes, for a folder the new store scans before restoring.
    test::writeFile(fs::path(FavoriteThumbnailStore::previewFileURL(fresh, directory()).string() + ".json"),
                    R"({"path":")" + fresh.string() + R"(","count":99})");
    const fs::path noBytes = root.path() / "NoBytes";
    test::writeFile(fs::path(FavoriteThumbnailStore::previewFileURL(noBytes, directory()).string() + ".json"),
                    R"({"path":")" + noBytes.string() + R"(","count":3})");

    // The next launch.
    store = makeStore();
    store->refresh(fresh, true);
    MainQueue::drain();
    ASSERT_EQ(store->photoCount(fresh), 0);
    store->restorePersisted({folder.string() + "/", fresh, noBytes, root.path() / "Unknown"});
    MainQueue::drain();

    const auto restored = store->image(folder);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->samePixels(*composed));
    EXPECT_EQ(store->photoCount(folder), 2);
    EXPECT_EQ(store->totalBytes(folder), 33);
    EXPECT_EQ(store->photoCount(fresh), 0);  // the refresh's answer stands
    EXPECT_EQ(store->photoCount(noBytes), 3);
    EXPECT_EQ(store->totalBytes(noBytes), 0);
    EXPECT_FALSE(store->image(noBytes));
    EXPECT_FALSE(store->photoCount(root.path() / "Unknown"));
}

// The next process (a new store on the same files) tells an unchanged folder by what the mosaic
// was drawn from, without reading a tile or drawing the mosaic again; a folder that changed, or
// files an older build wrote without their sources, are drawn again.
TEST_F(FavoriteThumbnailStoreTest, TheNextProcessReadsAnUnchangedFolderWithoutDrawingItAgain) {
    const std::size_t drawn = drawTwoPhotos(700'000'100);
    ASSERT_TRUE(mosaic());
    ASSERT_EQ(drawn, 2u);
    const auto nextProcess = [&] {
        settle();
        startProcess();
        refresh(false);
    };

    nextProcess();
    EXPECT_EQ(levels->requested().size(), drawn) << "nothing drawn again";
    ASSERT_TRUE(mosaic()) << "shown as it was";
    EXPECT_TRUE(looksLike(*mosaic(), 62, 62, kRed));

    // A photo came meanwhile.
    addPhoto("c.jpg", kBlue, 5);
    setFolderDate(700'000'200);
    nextProcess();
    EXPECT_EQ(levels->requested().size(), drawn + 3);
    EXPECT_TRUE(looksLike(*mosaic(), 62, 62, kBlue));

    // Written by an older build: no sources beside the mosaic.
    fs::remove(FavoritePreviewFiles::sourcesURL(directory(), folder));
    nextProcess();
    EXPECT_EQ(levels->requested().size(), drawn + 6);
    settle();
    EXPECT_TRUE(fs::exists(FavoritePreviewFiles::sourcesURL(directory(), folder))) << "kept from now on";
}

TEST_F(FavoriteThumbnailStoreTest, AProcessWithoutWindowsTellsAnUnchangedFolderWithoutReadingItsMosaic) {
    const std::size_t drawn = drawTwoPhotos(700'000'100);
    ASSERT_TRUE(mosaic());
    settle();
    // Only decoding the picture could tell that its file is broken.
    test::writeFile(FavoritePreviewFiles::mosaicURL(directory(), folder), "not a picture");

    store = makeStore();
    store->setPreviewsShown(false);
    refresh(false);
    EXPECT_EQ(levels->requested().size(), drawn) << "unchanged by its sources: nothing read or drawn";

    // A process that shows the preview reads it, and draws a broken one again.
    startProcess();
    refresh(false);
    EXPECT_EQ(levels->requested().size(), drawn + 2);
    ASSERT_TRUE(mosaic());
    EXPECT_TRUE(looksLike(*mosaic(), 62, 62, kRed));
}

TEST_F(FavoriteThumbnailStoreTest, SpellingsOfAFolderShareOneKeyAndRemovalKeepsTheFiles) {
    addPhoto("a.jpg", kRed, 10);
    store->refresh(folder.string() + "/", true);
    store->refresh(folder / ".." / folder.filename() / ".", true);
    MainQueue::drain();
    EXPECT_EQ(store->previews()->size(), 1u);
    EXPECT_EQ(published, 1);  // the second spelling found the same entry, unchanged
    EXPECT_TRUE(store->image(folder.string() + "/./"));

    store->remove(folder.string() + "/");
    MainQueue::drain();
    EXPECT_TRUE(store->previews()->empty());
    EXPECT_TRUE(FavoriteThumbnailStore::loadPersistedIndex(folder, directory()));

    // A file copied into the folder brings it back.
    center.post("FileCopiedToFolder", nullptr, {{"folderURL", Value(folder)}, {"fileName", Value("a.jpg")}});
    MainQueue::drain();
    EXPECT_TRUE(store->image(folder));
}

TEST(FavoriteThumbnailStoreWithCache, TilesAreTheCachedLevelsAndUnreadablePhotosAreLeftOut) {
    test::TempDir dir;
    test::ManualClockScope clock;
    platform::NotificationCenter center;
    MultiResolutionCache cache(dir / "Caches");
    const fs::path shoot = dir / "Shoot";
    const fs::path cached = shoot / "cached.jpg";
    const fs::path broken = shoot / "broken.jpg";
    test::writeFile(cached, "jpeg bytes");
    test::setModificationDate(cached, test::referenceDate(7e8));
    test::writeFile(broken, "not an image either");
    test::setModificationDate(broken, test::referenceDate(7e8 + 1));
    clock.clock().setNow(test::referenceDate(7e8 + 100));

    // cached.jpg has a valid 256 px level under its current develop state.
    const auto state = cache.xmpTransform(cached);
    const auto stamp = cache.stampSource(cached);
    const auto level = cache.levelURL(cached, Resolution::tiny, state);
    fs::create_directories(level.parent_path());
    ASSERT_TRUE(platform::ImageDestination::write(solidThumbnail(kGreen), level, platform::ImageFormat::png).ok());
    ASSERT_TRUE(cache.writeVariantMetadata(cached, state, {Resolution::tiny}, stamp).ok());

    FavoriteThumbnailStore::Environment environment;
    environment.directory = dir / "FavoritePreviews";
    environment.levels = FavoriteThumbnailStore::levelSource(cache);
    environment.notifications = &center;
    const auto store = FavoriteThumbnailStore::create(std::move(environment));
    store->refresh(shoot, true);
    // broken.jpg is generated in the prefetch lane, fails, and is retried on the clock.
    MainQueue::advanceAndDrain(platform::Duration(10));
    const auto image = store->image(shoot);
    ASSERT_TRUE(image);
    EXPECT_TRUE(looksLike(*image, 0, 0, kGreen));  // one tile, full bleed
    EXPECT_TRUE(looksLike(*image, 255, 255, kGreen));
    EXPECT_EQ(store->photoCount(shoot), 2);
}

}  // namespace
}  // namespace vt
