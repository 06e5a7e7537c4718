// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewCache.h"
#include "Cache/FolderPreview/FolderPreviewComposite.h"
#include "CacheTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::Picture;
using TileAnswer = FolderPreviewCache::TileAnswer;

// Exercises the folder preview cache from choosing photos to drawing, storing and crawling, with a
// fake tile source in place of real thumbnails. A request goes from preview() to the fake, whose
// answers are composed into a 512 px picture that comes back through a callback recorded in an
// Answer. Nothing can be read from an Answer until the main queue has been drained or the manual
// clock advanced, unless the reply came at once. Flat colours stand for photos, so single pixels
// tell which tile was drawn where.
struct RGBA {
    int r = 0, g = 0, b = 0, a = 255;
};

// The fractions times 255, rounded: 0.16 gives 40.8, so 41, and 0.17 gives 43.35, so 43.
constexpr RGBA kPreviewBackground{41, 41, 43, 255};  // (0.16, 0.16, 0.17)
constexpr RGBA kPreviewRed{220, 30, 30, 255};
constexpr RGBA kPreviewGreen{30, 200, 60, 255};
constexpr RGBA kPreviewBlue{30, 60, 210, 255};
constexpr RGBA kPreviewYellow{230, 210, 40, 255};

// Colour parts must lie within 0 to 255, since they are narrowed to bytes, and alpha is dropped
// because the format has three bytes per pixel. freeze() consumes the buffer, so every pixel has
// to be written before it.
Picture solidPreview(int width, int height, RGBA color) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 3;
            p[0] = color.r, p[1] = color.g, p[2] = color.b;
        }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// The pixel at (x, y) with y counted upwards from the bottom edge, as the layout is given.
RGBA at(const Picture& picture, int x, int yUp) {
    // Row 0 is the top row in memory: in a 512 px picture yUp 0 reads row 511 and yUp 511 reads
    // row 0. There is no range check, so callers must stay inside the picture.
    const std::uint8_t* p = picture.row(picture.height() - 1 - yUp) + x * picture.channels();
    return {p[0], p[1], p[2], picture.hasAlphaChannel() ? p[3] : 255};
}

::testing::AssertionResult near(RGBA actual, RGBA expected, int tolerance = 1) {
    // Each channel is compared on its own, alpha included, so an expected colour with the default
    // alpha also demands an opaque pixel. The default tolerance of 1 covers rounding; tests that
    // read a stored HEIC pass more.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                         << actual.a << "), expected (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << expected.a << ")";
}

// Centre of tile i in bottom-up coordinates.
std::pair<int, int> tileCentre(int i) {
    // Tiles are 232 px wide with 18 px margins and a 12 px gap: 18 + 232 = 250, the next starts at
    // 262 and ends at 494, which leaves 18 of 512. Tile 0 is top left with its centre at (134,
    // 378), tile 3 bottom right at (378, 134).
    const int x = (i % 2 == 0) ? 18 + 116 : 262 + 116;
    const int y = (i < 2) ? 262 + 116 : 18 + 116;
    return {x, y};
}

// Stands in for the thumbnail cache: answers every photo by its file name's colour, or as
// the test says.
class FakeThumbnails {
public:
    // fail and cancel both answer without a picture and differ only in the flag. hold keeps the
    // callback for takeHeld(), and raise throws without answering.
    enum class Mode { answer, fail, cancel, hold, raise };

    // The returned function captures this, so the fake must outlive every call made through it.
    FolderPreviewCache::TileSource source() {
        return [this](const fs::path& image, std::function<void(TileAnswer)> answer) {
            Mode current;
            {
                // The lock ends with this block, before anything is answered: pictureFor() takes
                // the same mutex, which is not recursive, and the callback may run code that asks
                // for another tile.
                std::lock_guard guard(lock);
                // Recorded before the mode is acted on, so failed, cancelled and throwing requests
                // count in requests() too.
                requested.push_back(image);
                current = mode;
                if (current == Mode::hold) held.push_back(answer);
            }
            switch (current) {
            case Mode::answer: answer({pictureFor(image), false}); break;
            case Mode::fail: answer({std::nullopt, false}); break;
            case Mode::cancel: answer({std::nullopt, true}); break;
            case Mode::hold: break;
            case Mode::raise: throw std::runtime_error("tile source failed");
            }
        };
    }

    Picture pictureFor(const fs::path& image) {
        std::lock_guard guard(lock);
        auto found = colors.find(image.filename().string());
        // The picture is deliberately not square, so filling a square tile with it needs cropping.
        // Names without a colour of their own come out yellow.
        return solidPreview(256, 171, found != colors.end() ? found->second : kPreviewYellow);
    }
    void setMode(Mode m) {
        std::lock_guard guard(lock);
        mode = m;
    }
    std::vector<fs::path> requests() {
        std::lock_guard guard(lock);
        return requested;
    }
    std::set<std::string> requestedNames() {
        // A set, so checks do not depend on the order of requests or on repeats.
        std::set<std::string> names;
        for (const auto& r : requests()) names.insert(r.filename().string());
        return names;
    }
    std::vector<std::function<void(TileAnswer)>> takeHeld() {
        std::lock_guard guard(lock);
        // The list is emptied as it is handed over, so each callback is given out once. The caller
        // runs them after the lock is released.
        return std::exchange(held, {});
    }

    // Tests fill this directly, without the lock, so a colour has to be set before the request
    // that needs it is made.
    std::map<std::string, RGBA> colors;

private:
    std::mutex lock;
    Mode mode = Mode::answer;
    std::vector<fs::path> requested;
    std::vector<std::function<void(TileAnswer)>> held;
};

class FolderPreviewTest : public ::testing::Test {
protected:
    // Declared first because the cache's initialiser below uses it, and destroyed last, after
    // everything that works inside it.
    test::TempDir dir;
    // Delays and time limits pass only when a test calls advance(), which also runs the work that
    // has come due: tests look at results right after it without draining the queue.
    test::ManualClockScope clock;
    FakeThumbnails thumbnails;
    std::shared_ptr<FolderPreviewCache> cache = FolderPreviewCache::make(dir / "FolderPreviews");
    // Atomic, like the lock around logged, so that the cache's hooks may be called from a thread
    // other than the test's.
    std::atomic<bool> idle{true};
    std::mutex logLock;
    std::vector<std::string> logged;

    void SetUp() override {
        // The hooks are set before any test body runs, so no request can meet a cache without its
        // tile source.
        cache->requestTile = thumbnails.source();
        cache->isThumbnailWorkIdle = [this] { return idle.load(); };
        cache->log = [this](const std::string& line) {
            std::lock_guard guard(logLock);
            logged.push_back(line);
        };
    }

    fs::path makeFolder(const std::string& name, const std::vector<std::string>& files) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        // The content is no real picture. That is enough, as photos are picked by name and their
        // tiles come from the fake. Names may contain subfolders, such as "sub/c.png".
        for (const auto& file : files) test::writeFile(folder / file, "x");
        return folder;
    }

    // What preview() answered, if it has answered: at once, or after the main queue ran.
    struct Answer {
        bool returned = false;  // preview() had returned
        bool answered = false;
        bool atOnce = false;
        bool onMainThread = false;
        std::optional<Picture> image;
    };
    // Asks for a preview without waiting. The Answer is shared with the callback, so a reply that
    // comes after the test has let go of it still has somewhere to write.
    std::shared_ptr<Answer> request(const fs::path& folder) {
        auto answer = std::make_shared<Answer>();
        cache->preview(folder, [answer](std::optional<Picture> image) {
            answer->answered = true;
            // returned is set only after preview() comes back, so a callback run inside that call
            // still sees false and is marked as at once.
            answer->atOnce = !answer->returned;
            answer->onMainThread = platform::MainQueue::isMainThread();
            answer->image = std::move(image);
        });
        answer->returned = true;
        return answer;
    }
    std::shared_ptr<Answer> requestAndWait(const fs::path& folder) {
        auto answer = request(folder);
        // Runs the pending main-queue work, which is enough when the tile source answers
        // immediately. With held tiles the Answer is still open after this.
        platform::MainQueue::drain();
        return answer;
    }
};

// ---- Choosing the photos

TEST_F(FolderPreviewTest, NamesSortInFileManagerOrder) {
    std::vector<fs::path> names;
    for (const char* name : {"IMG_10.jpg", "img_2.JPG", "IMG_1.jpg", "b.png", "A.png", "a10b", "a9b", "IMG_002.jpg"})
        names.emplace_back(dir / name);
    sortURLsByLocalizedName(names);
    std::vector<std::string> sorted;
    for (const auto& n : names) sorted.push_back(n.filename().string());
    // Digits by value, case ignored; "img_2" and "IMG_002" are equal and keep their order.
    EXPECT_EQ(sorted, (std::vector<std::string>{"A.png", "a9b", "a10b", "b.png", "IMG_1.jpg", "img_2.JPG",
                                                "IMG_002.jpg", "IMG_10.jpg"}));
}

TEST_F(FolderPreviewTest, CandidatesComeFromTheFolderFirstThenTwoLevelsOfSubfoldersInNameOrder) {
    // Besides four usable photos this holds a hidden file, a text file, a raw.x3f that is not
    // accepted, a package and a photo three levels down. The folder's own photo comes before those
    // of sub and zsub, and b.dng before c.png despite the order given here.
    const fs::path root = makeFolder("Shoot", {"a.jpg", ".hidden.jpg", "notes.txt", "raw.x3f", "Lib.photoslibrary/p.jpg",
                                               "sub/c.png", "sub/b.dng", "zsub/deeper/e.jpg",
                                               "zsub/deeper/third/f.jpg"});
    auto candidates = FolderPreviewCache::findPreviewCandidates(root);
    ASSERT_TRUE(candidates);
    EXPECT_EQ(*candidates, (std::vector<fs::path>{root / "a.jpg", root / "sub/b.dng", root / "sub/c.png",
                                                  root / "zsub/deeper/e.jpg"}));

    // Five photos for four places: sorting by number happens before the cut, so IMG_20 is the one
    // left out, although plain text order would put it ahead of IMG_3.
    const fs::path ordered = makeFolder("Ordered", {"IMG_10.jpg", "IMG_2.CR2", "IMG_1.jpg", "IMG_3.heic", "IMG_20.tif"});
    candidates = FolderPreviewCache::findPreviewCandidates(ordered);
    ASSERT_TRUE(candidates);
    EXPECT_EQ(*candidates, (std::vector<fs::path>{ordered / "IMG_1.jpg", ordered / "IMG_2.CR2", ordered / "IMG_3.heic",
                                                  ordered / "IMG_10.jpg"}));

    EXPECT_FALSE(FolderPreviewCache::findPreviewCandidates(root / "Lib.photoslibrary"));  // a package
    EXPECT_FALSE(FolderPreviewCache::findPreviewCandidates(dir / "missing"));
    // The photo three levels down is the only one here, so the depth limit alone must exclude it;
    // in Shoot it would also have been a fifth candidate. The result is an empty list, not a null
    // one, as the folder itself could be read.
    const fs::path deep = makeFolder("Deep", {"x/y/z/photo.jpg"});
    candidates = FolderPreviewCache::findPreviewCandidates(deep);
    ASSERT_TRUE(candidates);
    EXPECT_TRUE(candidates->empty());
}

// ---- The picture

TEST_F(FolderPreviewTest, LayoutFillsOneTilePerPhotoInReadingOrder) {
    const std::vector<RGBA> colors = {kPreviewRed, kPreviewGreen, kPreviewBlue, kPreviewYellow};
    for (int count = 1; count <= 4; ++count) {
        SCOPED_TRACE("photos: " + std::to_string(count));
        std::vector<Picture> tiles;
        for (int i = 0; i < count; ++i) tiles.push_back(solidPreview(300, 200, colors[i]));
        const auto image = FolderPreviewComposite::render(tiles);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), 512);
        ASSERT_EQ(image->height(), 512);

        // Checks the unused places as well, which must show the plain background and not a
        // stretched or repeated photo.
        for (int i = 0; i < 4; ++i) {
            const auto [x, y] = tileCentre(i);
            const RGBA expected = i < count ? colors[i] : kPreviewBackground;
            EXPECT_TRUE(near(at(*image, x, y), expected)) << "tile " << i;
            // The tile's square spans 232 px from its origin: its inner edges are covered…
            const int left = x - 116, bottom = y - 116;
            EXPECT_TRUE(near(at(*image, left + 1, y), expected)) << "tile " << i;
            EXPECT_TRUE(near(at(*image, left + 230, y), expected)) << "tile " << i;
            EXPECT_TRUE(near(at(*image, x, bottom + 1), expected)) << "tile " << i;
            EXPECT_TRUE(near(at(*image, x, bottom + 230), expected)) << "tile " << i;
            // …the margin and the gap around it are background, and its corners are rounded.
            EXPECT_TRUE(near(at(*image, left - 2, y), kPreviewBackground)) << "tile " << i;
            EXPECT_TRUE(near(at(*image, left + 233, y), kPreviewBackground)) << "tile " << i;
            // The pixel at the tile's very corner lies within its square, so background here can
            // only come from the rounding.
            EXPECT_TRUE(near(at(*image, left, bottom), kPreviewBackground)) << "tile " << i;
        }
        // Transparent outside the rounded square; a faint white border along its edge.
        EXPECT_EQ(at(*image, 0, 0).a, 0);
        EXPECT_EQ(at(*image, 511, 511).a, 0);
        // The expected value fits white at one tenth over the background: 41 + 0.1 × 214 is about
        // 62, and 43 + 0.1 × 212 about 64.
        EXPECT_TRUE(near(at(*image, 0, 256), {62, 62, 64, 255}));
        EXPECT_TRUE(near(at(*image, 256, 510), {62, 62, 64, 255}));
        // Five pixels in, the border has ended.
        EXPECT_TRUE(near(at(*image, 5, 256), kPreviewBackground));
    }
}

TEST_F(FolderPreviewTest, PanoramaFillsItsTileCroppedAtTheSides) {
    // Blue at both ends, green in the middle half: only the middle can show.
    auto buffer = platform::PictureBuffer::allocate(4000, 1000, platform::PixelFormat::rgb8());
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 4000; ++x) {
            const RGBA c = (x < 1000 || x >= 3000) ? kPreviewBlue : kPreviewGreen;
            std::uint8_t* p = buffer->row(y) + x * 3;
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    // Scaled to fill a square, the 4000 by 1000 picture shows only its middle 1000 columns, 1500
    // to 2499, well within the green from 1000 to 2999.
    const auto image = FolderPreviewComposite::render({std::move(*buffer).freeze(platform::ColorSpace::sRGB())});
    ASSERT_TRUE(image);
    const auto [x, y] = tileCentre(0);
    // The offsets reach one pixel short of the tile's half width of 116. Background at the top or
    // bottom would mean that the picture was fitted instead of filled, and blue at the sides that
    // it was squeezed or cropped off centre.
    for (auto [dx, dy] : {std::pair{-115, 0}, {115, 0}, {0, -115}, {0, 115}, {0, 0}})
        EXPECT_TRUE(near(at(*image, x + dx, y + dy), kPreviewGreen)) << dx << ", " << dy;
}

// ---- Disk tier

TEST_F(FolderPreviewTest, DiskFileIsNamedByTheHashOfThePathAndRoundTrips) {
    // Pins the file name for a given path. If the hash or the path's spelling changed, previews
    // already on disk would no longer be found.
    EXPECT_EQ(cache->diskCacheURL("/photos/Trip 2023"),
              dir / "FolderPreviews" / "2dbc1d8ff4714bbd13be568394b63e6e6651c71531c514e5f0496ea09866d744.heic");
    EXPECT_EQ(cache->diskCacheURL("/photos/Trip 2023/"), cache->diskCacheURL("/photos/Trip 2023"));

    const fs::path folder = makeFolder("Trip", {});
    // The folder is dated two hours back so that the preview saved below is clearly newer than it
    // and counts as current.
    test::setModificationDate(folder, std::chrono::system_clock::now() - std::chrono::hours(2));
    const auto composed = FolderPreviewComposite::render({solidPreview(256, 256, kPreviewRed)});
    ASSERT_TRUE(composed);

    // Written under another name and renamed over the old file: a reader holding the old
    // file (here a second link to it) never sees it change.
    const fs::path file = cache->diskCacheURL(folder);
    test::writeFile(file, "old preview");
    // Both names share one file on disk. Writing in place would change the content seen through
    // "reader", while a rename only gives the old name a new file.
    fs::create_hard_link(file, dir / "reader");
    cache->saveToDisk(*composed, folder);
    EXPECT_EQ(test::readFile(dir / "reader"), "old preview");
    // One entry means that the temporary file is gone after the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "FolderPreviews"), fs::directory_iterator()), 1);

    const auto loaded = cache->loadFromDisk(folder);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width(), 512);
    EXPECT_EQ(loaded->height(), 512);
    ASSERT_TRUE(loaded->hasAlphaChannel());
    EXPECT_EQ(at(*loaded, 0, 0).a, 0);
    const auto [x, y] = tileCentre(0);
    // Stored as HEIC, colours come back slightly changed, hence the wider tolerance.
    EXPECT_TRUE(near(at(*loaded, x, y), kPreviewRed, 12));
    // The point (256, 256) lies in the gap between the tiles, which runs from 250 to 262.
    EXPECT_TRUE(near(at(*loaded, 256, 256), kPreviewBackground, 8));

    // A folder changed after its preview was written is composed again.
    test::setModificationDate(folder, std::chrono::system_clock::now() + std::chrono::hours(1));
    EXPECT_FALSE(cache->loadFromDisk(folder));
    // The outdated file is turned down when loading but not deleted.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FolderPreviewTest, FolderOnADisconnectedVolumeShowsItsStoredPreviewOrNothing) {
    const fs::path stored = "/Volumes/NoSuchDisk-vantrel-test/Stored";
    const fs::path unseen = "/Volumes/NoSuchDisk-vantrel-test/Unseen";
    // Saving works without the folder itself, because the file goes into the cache's own folder
    // under a name made from the path.
    cache->saveToDisk(*FolderPreviewComposite::render({solidPreview(256, 256, kPreviewBlue)}), stored);

    auto answer = requestAndWait(stored);
    ASSERT_TRUE(answer->answered && answer->image);
    EXPECT_TRUE(near(at(*answer->image, tileCentre(0).first, tileCentre(0).second), kPreviewBlue, 12));

    // Four attempts are one more than the three failures that make the cache give up on a folder,
    // so an unreachable folder must not be counted as failing.
    for (int attempt = 0; attempt < 4; ++attempt) {
        answer = requestAndWait(unseen);
        EXPECT_TRUE(answer->answered);
        EXPECT_FALSE(answer->atOnce);  // nothing remembered: tried again every time
        EXPECT_FALSE(answer->image);
    }
    EXPECT_FALSE(cache->isKnownEmpty(unseen));
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(thumbnails.requests().empty());
}

// ---- Requests

TEST_F(FolderPreviewTest, OnePhotoIsComposedAnsweredOnMainThenServedFromMemory) {
    thumbnails.colors["only.jpg"] = kPreviewRed;
    const fs::path folder = makeFolder("One", {"only.jpg"});

    auto first = request(folder);
    // The composite's answer is delivered through the main queue, so it cannot arrive before the
    // drain, even though the fake answers immediately.
    EXPECT_FALSE(first->answered);
    platform::MainQueue::drain();
    ASSERT_TRUE(first->answered);
    EXPECT_TRUE(first->onMainThread);
    ASSERT_TRUE(first->image);
    EXPECT_TRUE(near(at(*first->image, tileCentre(0).first, tileCentre(0).second), kPreviewRed));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(near(at(*first->image, tileCentre(i).first, tileCentre(i).second), kPreviewBackground));
    EXPECT_TRUE(fs::exists(cache->diskCacheURL(folder)));

    auto second = request(folder);
    EXPECT_TRUE(second->atOnce);
    ASSERT_TRUE(second->image);
    EXPECT_TRUE(second->image->samePixels(*first->image));
    // Still one tile request, so the second answer came from memory and was not composed again.
    EXPECT_EQ(thumbnails.requests().size(), 1u);
}

TEST_F(FolderPreviewTest, RequestsForAFolderBeingComposedShareOneComposite) {
    thumbnails.setMode(FakeThumbnails::Mode::hold);
    const fs::path folder = makeFolder("Shared", {"a.jpg"});
    auto first = request(folder);
    auto second = request(folder);
    platform::MainQueue::drain();
    auto held = thumbnails.takeHeld();
    // Two requests but a single tile asked for: the second joined the composite already under way,
    // and one answer completes both.
    ASSERT_EQ(held.size(), 1u);
    held[0]({solidPreview(200, 200, kPreviewGreen), false});
    platform::MainQueue::drain();
    ASSERT_TRUE(first->image && second->image);
    EXPECT_TRUE(first->image->samePixels(*second->image));
    EXPECT_EQ(thumbnails.requests().size(), 1u);
}

TEST_F(FolderPreviewTest, ThirdFailedCompositeGivesUpOnceAndIsThenAnsweredAtOnce) {
    thumbnails.setMode(FakeThumbnails::Mode::fail);
    const fs::path folder = makeFolder("Broken", {"bad.jpg"});
    // The folder becomes known empty on the third failure and not before, as the comparison with
    // attempt == 3 checks on each round.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto answer = requestAndWait(folder);
        EXPECT_TRUE(answer->answered && !answer->atOnce && !answer->image);
        EXPECT_EQ(cache->isKnownEmpty(folder), attempt == 3);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"⛔️ FOLDER PREVIEW: giving up on Broken after 3 failed composites"}));
    auto later = request(folder);
    EXPECT_TRUE(later->atOnce && !later->image);
    // Three attempts with one photo each make three requests; the fourth preview() added none.
    EXPECT_EQ(thumbnails.requests().size(), 3u);
}

TEST_F(FolderPreviewTest, TilesDroppedByAFolderChangeAreNotFailures) {
    thumbnails.setMode(FakeThumbnails::Mode::cancel);
    const fs::path folder = makeFolder("Left", {"a.jpg", "b.jpg"});
    // Five rounds go beyond the three-failure limit. Both photos are asked for each time, so 5 × 2
    // = 10 requests show that a cancelled tile neither ends the composite nor gives up on the
    // folder.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto answer = requestAndWait(folder);
        EXPECT_TRUE(answer->answered && !answer->atOnce && !answer->image);
    }
    EXPECT_FALSE(cache->isKnownEmpty(folder));
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(thumbnails.requests().size(), 10u);

    // Drawn from the tiles that did arrive.
    thumbnails.setMode(FakeThumbnails::Mode::hold);
    thumbnails.colors["b.jpg"] = kPreviewBlue;
    auto answer = request(folder);
    platform::MainQueue::drain();
    // Tiles are asked for one after another: the request for b.jpg is held only once a.jpg has
    // been answered, so each step needs its own drain and takeHeld().
    thumbnails.takeHeld().at(0)({std::nullopt, true});
    platform::MainQueue::drain();
    thumbnails.takeHeld().at(0)({thumbnails.pictureFor(folder / "b.jpg"), false});
    platform::MainQueue::drain();
    ASSERT_TRUE(answer->image);
    // The photo that arrived moves up into the first place, so the cancelled one leaves no gap in
    // front of it.
    EXPECT_TRUE(near(at(*answer->image, tileCentre(0).first, tileCentre(0).second), kPreviewBlue));
    EXPECT_TRUE(near(at(*answer->image, tileCentre(1).first, tileCentre(1).second), kPreviewBackground));

    // Such a preview is not kept: the next request composes the folder in full.
    EXPECT_FALSE(fs::exists(cache->diskCacheURL(folder)));
    thumbnails.setMode(FakeThumbnails::Mode::answer);
    auto full = requestAndWait(folder);
    // Not answered at once, so the partial picture was not put into memory either.
    EXPECT_FALSE(full->atOnce);
    ASSERT_TRUE(full->image);
    EXPECT_FALSE(near(at(*full->image, tileCentre(1).first, tileCentre(1).second), kPreviewBackground));
}

TEST_F(FolderPreviewTest, FolderThatGainsPhotosIsNoLongerEmpty) {
    const fs::path folder = makeFolder("Later", {"notes.txt"});
    // Dated an hour back so that the new date set below is clearly later, however fast the test
    // runs.
    test::setModificationDate(folder, std::chrono::system_clock::now() - std::chrono::hours(1));
    EXPECT_FALSE(requestAndWait(folder)->image);
    EXPECT_TRUE(cache->isKnownEmpty(folder));
    EXPECT_TRUE(request(folder)->atOnce);

    test::writeFile(folder / "new.jpg", "x");
    test::setModificationDate(folder, std::chrono::system_clock::now());
    // The remembered emptiness holds only for the folder as it was; a later modification date ends
    // it without any request being made.
    EXPECT_FALSE(cache->isKnownEmpty(folder));
    auto answer = requestAndWait(folder);
    EXPECT_TRUE(answer->image);
    EXPECT_EQ(thumbnails.requestedNames(), (std::set<std::string>{"new.jpg"}));
}

// ---- Time limits and composite slots

TEST_F(FolderPreviewTest, UnansweredTilesTimeOutAndGiveTheirSlotBack) {
    thumbnails.setMode(FakeThumbnails::Mode::hold);
    std::vector<std::shared_ptr<Answer>> answers;
    // Three folders compete for two composite slots, so one has to wait until a slot is released.
    for (const char* name : {"F1", "F2", "F3"}) answers.push_back(request(makeFolder(name, {"p.jpg"})));
    platform::MainQueue::drain();
    EXPECT_EQ(thumbnails.requests().size(), 2u);  // two composites at a time

    // The two that got a slot (whichever they are) time out; then the third runs.
    auto answeredCount = [&] {
        return std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a->answered; });
    };
    // Stops just short of the limit to show that nothing is answered early; the next 0.1 s
    // completes it.
    clock.advance(FolderPreviewCache::kTileWaitLimit - 0.1);
    EXPECT_EQ(answeredCount(), 0);
    clock.advance(0.1);
    EXPECT_EQ(answeredCount(), 2);
    // The time-outs released the slots, and the waiting folder asked for its tile. Its own limit
    // starts only now, which is why a full kTileWaitLimit has to pass again.
    EXPECT_EQ(thumbnails.requests().size(), 3u);
    clock.advance(FolderPreviewCache::kTileWaitLimit);
    EXPECT_EQ(answeredCount(), 3);
    for (const auto& answer : answers) EXPECT_FALSE(answer->image);
    for (const char* name : {"F1", "F2", "F3"})
        EXPECT_FALSE(cache->isKnownEmpty(dir / name));  // a time-out says nothing about the folder

    // Late answers are ignored; both slots are free again.
    for (auto& late : thumbnails.takeHeld()) late({solidPreview(10, 10, kPreviewRed), false});
    platform::MainQueue::drain();
    thumbnails.setMode(FakeThumbnails::Mode::hold);
    request(makeFolder("G1", {"p.jpg"}));
    request(makeFolder("G2", {"p.jpg"}));
    platform::MainQueue::drain();
    // Three earlier requests plus one each for G1 and G2: both can start only if both slots are
    // free.
    EXPECT_EQ(thumbnails.requests().size(), 5u);
}

TEST_F(FolderPreviewTest, AThrowingTileSourceDoesNotKeepASlot) {
    thumbnails.setMode(FakeThumbnails::Mode::raise);
    // Three folders, because two kept slots would already use up both, and E3 would never be
    // answered.
    for (const char* name : {"E1", "E2", "E3"}) {
        auto answer = requestAndWait(makeFolder(name, {"p.jpg"}));
        EXPECT_TRUE(answer->answered && !answer->image);
    }
    thumbnails.setMode(FakeThumbnails::Mode::hold);
    request(makeFolder("H1", {"p.jpg"}));
    request(makeFolder("H2", {"p.jpg"}));
    platform::MainQueue::drain();
    // The three throwing requests were recorded before they threw, and H1 and H2 add two more, so
    // both slots are available.
    EXPECT_EQ(thumbnails.requests().size(), 5u);
}

TEST_F(FolderPreviewTest, MemoryHoldsAtMostAHundredPreviews) {
    const Picture picture = solidPreview(4, 4, kPreviewRed);
    // The bounds include 100, so 101 previews go in, one more than fit.
    for (int i = 0; i <= 100; ++i) cache->insertIntoMemory(dir / ("f" + std::to_string(i)), picture);
    int held = 0;
    for (int i = 0; i <= 100; ++i) held += cache->cachedPreview(dir / ("f" + std::to_string(i))) ? 1 : 0;
    EXPECT_EQ(held, 100);
    // Making room must not drop the newest entry. Which of the older ones goes is left open.
    EXPECT_TRUE(cache->cachedPreview(dir / "f100"));
}

// ---- The crawl

TEST_F(FolderPreviewTest, CrawlComposesTheSubfoldersFiveSecondsLater) {
    const fs::path root = makeFolder("Root", {"A/a.jpg", "B/b.jpg", "C/notes.txt", ".hidden/h.jpg",
                                              "Pkg.photoslibrary/p.jpg", "B/deeper/d.jpg"});
    // The second argument caps the number of folders and the third the depth. The hidden folder
    // and the package are not counted.
    EXPECT_EQ(FolderPreviewCache::crawlFolders(root, 60, 1).size(), 3u);  // A, B, C
    EXPECT_EQ(FolderPreviewCache::crawlFolders(root, 2, 1).size(), 2u);
    EXPECT_EQ(FolderPreviewCache::crawlFolders(root, 60, 2).size(), 4u);  // and B/deeper

    // Here the depth comes before the folder limit, the other way round from crawlFolders(). With
    // A, B and C all handled, the 1 cannot be the limit.
    cache->scheduleCrawl(root, 1, 60);
    clock.advance(4.9);
    EXPECT_TRUE(thumbnails.requests().empty());
    // Brings the clock to 5.1 s, just past the starting delay, and adds one pause for each of the
    // three folders.
    clock.advance(0.2 + 3 * FolderPreviewCache::kPauseBetweenFolders);
    // B's preview also shows the photo one level below it.
    EXPECT_EQ(thumbnails.requestedNames(), (std::set<std::string>{"a.jpg", "b.jpg", "d.jpg"}));
    EXPECT_TRUE(cache->cachedPreview(root / "A"));
    EXPECT_TRUE(cache->cachedPreview(root / "B"));
    EXPECT_TRUE(cache->isKnownEmpty(root / "C"));
}

TEST_F(FolderPreviewTest, CrawlWaitsForTheThumbnailCacheToBeIdle) {
    const fs::path root = makeFolder("Busy", {"A/a.jpg"});
    idle = false;
    cache->scheduleCrawl(root, 1, 60);
    // Thirty seconds are far beyond the five-second delay, so only the busy thumbnail cache can be
    // holding the crawl back.
    clock.advance(30);
    EXPECT_TRUE(thumbnails.requests().empty());
    idle = true;
    // The crawl looks again at intervals and is not told of the change, so it can take up to one
    // interval to go on.
    clock.advance(FolderPreviewCache::kIdlePollInterval);
    EXPECT_EQ(thumbnails.requests().size(), 1u);
}

TEST_F(FolderPreviewTest, ANewCrawlRequestStopsTheOldCrawl) {
    const fs::path first = makeFolder("First", {"A/first.jpg"});
    const fs::path second = makeFolder("Second", {"A/second.jpg"});

    // Still in its delay.
    cache->scheduleCrawl(first, 1, 60);
    clock.advance(3);
    cache->scheduleCrawl(second, 1, 60);
    // Passes both the moment the first crawl would have started, two seconds from here, and the
    // second crawl's own start after five.
    clock.advance(10);
    EXPECT_EQ(thumbnails.requestedNames(), (std::set<std::string>{"second.jpg"}));

    // Waiting for the thumbnail cache: stops at its next look, within one poll.
    const fs::path third = makeFolder("Third", {"A/third.jpg"});
    const fs::path fourth = makeFolder("Fourth", {"A/fourth.jpg"});
    idle = false;
    cache->scheduleCrawl(third, 1, 60);
    // Eight seconds are past the delay, so the third crawl is now waiting for idle and not for its
    // start.
    clock.advance(8);
    cache->scheduleCrawl(fourth, 1, 60);
    idle = true;
    clock.advance(FolderPreviewCache::kIdlePollInterval);
    clock.advance(10);
    // second.jpg remains from the first half, as the fake keeps its whole list. third.jpg must be
    // absent even though the cache became idle while that crawl was waiting.
    EXPECT_EQ(thumbnails.requestedNames(), (std::set<std::string>{"second.jpg", "fourth.jpg"}));
}

}  // namespace
}  // namespace vt
