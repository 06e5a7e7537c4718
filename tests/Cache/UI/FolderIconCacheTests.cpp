// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/UI/FolderIconCache.h"
#include "Cache/UI/FolderIconTheme.h"

#include "support/UITestApplication.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "support/TestEnvironment.h"

#include <QColorSpace>
#include <QIcon>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Exercises FolderIconCache end to end: plain folders share one bitmap, special and custom folders
// get their own, and a folder can name its icon file. Requests pass a completion that writes into
// a Delivery, which is then checked for the image, the thread it arrived on and the number of
// calls. A request made on the main thread, or for a kind already rendered, must complete before
// icon returns; a new kind asked for from another thread completes only once the main queue is
// drained. Bitmaps are compared by cacheKey, which tells a shared QImage from an equal copy.
struct Delivery {
    std::optional<QImage> image;
    std::thread::id thread;
    int calls = 0;
};

// The completion captures the Delivery by reference, so the Delivery must outlive any request
// still waiting in the queue.
FolderIconCache::Completion recordInto(Delivery& delivery) {
    return [&delivery](const std::optional<QImage>& image) {
        delivery.image = image;
        delivery.thread = std::this_thread::get_id();
        ++delivery.calls;
    };
}

// Asks from the calling thread and reports whether the completion ran before `icon` returned.
bool askedAndAnsweredAtOnce(FolderIconCache& cache, const fs::path& folder, Delivery& delivery) {
    cache.icon(folder, recordInto(delivery));
    // Exactly one call, so each use needs a fresh Delivery: a reused one would count 2 and give
    // false.
    return delivery.calls == 1;
}

class FolderIconCacheTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiTestApplication(); }
    // Runs after the test body's locals are gone, so a test that leaves completions queued must
    // drain the queue itself while its Delivery still exists.
    void TearDown() override { platform::MainQueue::drain(); }

    test::TempDir dir;
};

TEST_F(FolderIconCacheTest, PlainFoldersShareOneRenderingAt512Pixels) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    FolderIconCache cache;

    Delivery first, second;
    EXPECT_TRUE(askedAndAnsweredAtOnce(cache, dir / "a", first));  // rendered right here on the main thread
    EXPECT_TRUE(askedAndAnsweredAtOnce(cache, dir / "b", second));
    ASSERT_TRUE(first.image && second.image);
    EXPECT_EQ(first.image->cacheKey(), second.image->cacheKey());  // the very same bitmap

    const QImage& icon = *first.image;
    EXPECT_EQ(icon.size(), QSize(512, 512));
    EXPECT_EQ(icon.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(icon.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_GT(qAlpha(icon.pixel(256, 300)), 200);  // an icon was drawn, filling the square
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(FolderIconCacheTest, EachKindIsRenderedOnceAndKindsDiffer) {
    const fs::path home = platform::Paths::home();
    fs::create_directories(home / "Pictures");
    fs::create_directories(dir / "plain");
    // The name ends in a carriage return, as macOS names a folder's custom icon file. The file is
    // empty, so its presence alone must set the folder apart.
    test::writeFile(dir / "custom one/Icon\r", "");
    test::writeFile(dir / "custom two/Icon\r", "");
    FolderIconCache cache;

    const auto iconOf = [&cache](const fs::path& folder) {
        Delivery delivery;
        cache.icon(folder, recordInto(delivery));
        EXPECT_EQ(delivery.calls, 1) << folder;
        // A missing image becomes a null QImage with cacheKey 0, so two missing icons would fail
        // the check for different keys below.
        return delivery.image.value_or(QImage());
    };
    const QImage generic = iconOf(dir / "plain");
    const QImage pictures = iconOf(home / "Pictures");
    const QImage home1 = iconOf(home);
    const QImage customOne = iconOf(dir / "custom one");
    const QImage customTwo = iconOf(dir / "custom two");

    // The trailing slash leaves an empty last path component, which must not make a new kind.
    EXPECT_EQ(iconOf(home / "Pictures/").cacheKey(), pictures.cacheKey());
    EXPECT_EQ(iconOf(dir / "custom one").cacheKey(), customOne.cacheKey());
    for (const QImage* image : {&pictures, &home1, &customOne, &customTwo})
        EXPECT_NE(image->cacheKey(), generic.cacheKey());
    EXPECT_NE(customOne.cacheKey(), customTwo.cacheKey());  // each folder with its own icon is its own kind
    // The theme's own pictures and home icons, not the plain folder.
    EXPECT_NE(pictures, generic);
    // QImage compares contents here, not cacheKey, so a separate rendering of the plain folder's
    // picture would still fail.
    EXPECT_NE(home1, generic);
}

TEST_F(FolderIconCacheTest, RequestsFromOtherThreadsAreRenderedOnTheMainThreadOnce) {
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    FolderIconCache cache;

    Delivery fromX, fromY;
    std::thread([&] {
        cache.icon(dir / "x", recordInto(fromX));
        // Asked before x has been rendered, so this request cannot be answered from the cache yet.
        cache.icon(dir / "y", recordInto(fromY));
    }).join();
    EXPECT_EQ(fromX.calls + fromY.calls, 0);  // both wait for the main queue

    platform::MainQueue::drain();
    ASSERT_EQ(fromX.calls, 1);
    ASSERT_EQ(fromY.calls, 1);
    EXPECT_EQ(fromX.thread, std::this_thread::get_id());
    EXPECT_EQ(fromY.thread, std::this_thread::get_id());
    ASSERT_TRUE(fromX.image && fromY.image);
    EXPECT_EQ(fromX.image->cacheKey(), fromY.image->cacheKey());  // the second found the first's icon

    // Once rendered, another thread is answered on its own thread before `icon` returns.
    Delivery later;
    bool atOnce = false;
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        atOnce = askedAndAnsweredAtOnce(cache, dir / "y", later);
    }).join();
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(later.thread, worker);
    EXPECT_EQ(later.image->cacheKey(), fromX.image->cacheKey());
}

TEST_F(FolderIconCacheTest, ShowsTheIconFileNamedByTheFoldersDesktopEntry) {
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    test::writeFile(dir / "Red/.directory", "[Desktop Entry]\nIcon=" + (dir / "red.png").string() + "\n");
    FolderIconCache cache;

    Delivery delivery;
    cache.icon(dir / "Red", recordInto(delivery));
    ASSERT_TRUE(delivery.image);
    EXPECT_EQ(delivery.image->pixelColor(256, 256), QColor(255, 0, 0));
    // Unscaled and centred, the 64-pixel image would cover only 224 to 287, which includes (256,
    // 256) but not this corner.
    EXPECT_EQ(delivery.image->pixelColor(2, 2), QColor(255, 0, 0));  // scaled up to fill the square
}

TEST_F(FolderIconCacheTest, TheDrawnFolderFillsTheSquareWhenNoThemeHasOne) {
    // Rasterizes the drawn icon directly, so the pixels checked do not depend on the installed
    // icon theme.
    const std::optional<QImage> icon = FolderIconCache::rasterizeIcon(drawnFolderIcon());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(512, 512));
    EXPECT_EQ(qAlpha(icon->pixel(256, 300)), 255);
    EXPECT_EQ(qAlpha(icon->pixel(256, 30)), 0);
    EXPECT_EQ(folderIconCandidates(FolderIconKind::generic(), dir.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace vt
