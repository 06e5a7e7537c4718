// SPDX-License-Identifier: GPL-3.0-or-later
// The grid as the preset hover preview's surface, driven by the real centre on a fake clock.
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "SkiaGrid/Thumbnails/ThumbKey.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// The test pictures are of one solid colour, so a single byte is enough to tell them apart. A
// missing texture gives -1, which no byte value from 0 to 255 can equal.
int redOf(const GridTextureRef& texture) { return texture ? texture->level(0).data()[0] : -1; }

// Both work queues are held, so nothing is converted until a test asks for it and the grid's own
// requests stay unanswered. What appears in the cache thus comes from a hover preview or from
// `cachedLevel`.
class GridHoverPreviewTest : public ::testing::Test {
protected:
    // One test calls this a second time with another frame size. The view and the coordinator are
    // then replaced, while the queues, the hover centre and the recorded lists carry on.
    void SetUp() override {
        GridThumbnails::Options options;
        options.budgetBytes = std::int64_t(1) << 30;
        options.conversionQueue = conversions;
        view = GridViewCore::create(options);

        SkiaGridHostServices services;
        services.isOffline = [](const fs::path&) { return false; };
        services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
        services.readLabel = [](const fs::path&) { return std::optional<std::string>(); };
        services.assetID = [](const fs::path&) { return std::optional<UUID>(); };
        services.refreshCurrentDirectory = [] {};
        services.selectFolder = [](const std::optional<fs::path>&) {};
        services.selectImage = [](const std::optional<fs::path>&) {};
        services.webPublishedPhotos = [] { return VTPublishedGalleryMatch(); };
        services.notificationCenter = &center;
        services.thumbnails.queue = requests;  // the grid's own requests are never answered
        services.hoverPreviewCenter = hoverCenter;
        services.isInWindow = [this] { return inWindow; };
        // Stands for the thumbnail the cell had before the preview. Each read is recorded, also
        // one that finds nothing, and the value 50 stays apart from the previews, which start at
        // 101.
        services.cachedLevel = [this](const fs::path& url, int tier) -> std::optional<platform::Picture> {
            levelReads.push_back({url, tier});
            if (!realThumbnailCached) return std::nullopt;
            return test::solidPicture(8, 8, 50);
        };
        coordinator = SkiaGridCoordinator::make(representable(), services);
        view->setBackingScale(2);
        view->setFrameSize(frameWidth, frameHeight, false);
        coordinator->attachView(view);
        coordinator->update(representable());
        clock.advance(1.1);  // the size change's interaction is over; the frame asks for what it shows

        hoverCenter->selectedImage = [this] { return selected; };
        // The size is recorded first and the count then goes into the colour: the first render
        // gives 101, the third 103. A test can therefore tell which render a cell shows.
        hoverCenter->renderer = [this](const fs::path&, const RawDevelopClipboard::Payload&, int longEdge) {
            renderedSizes.push_back(longEdge);
            return std::optional<platform::Picture>(test::solidPicture(8, 8, std::uint8_t(100 + renderedSizes.size())));
        };
        const auto neutral = RawDevelopClipboard::Payload::fromJSON(SkiaGridCoordinator::kNeutralDevelopJSON);
        for (const char* name : {"Warm", "Cool", "Mono"}) {
            ASSERT_TRUE(RawDevelopPresets::save(name, neutral.value()));
            presets.push_back(RawDevelopPresets::folder() / RawDevelopPresets::fileName(name));
        }
    }
    // Work still held is dropped, not run, so that none of it is carried out while the fixture is
    // being taken down.
    void TearDown() override {
        requests->discardAll();
        conversions->discardAll();
    }
    SkiaGridRepresentable representable() {
        SkiaGridRepresentable r;
        for (int i = 0; i < 4; ++i) r.items.push_back(BrowserItem::image(ImageFile(url(i), Date{})));
        r.thumbnailSize = {[] { return 280.0; }, [](double) {}};
        return r;
    }
    static fs::path url(int i) { return "/photos/h" + std::to_string(i) + ".jpg"; }
    // The preset under the mouse for longer than the debounce, rendered and delivered.
    void hover(const fs::path& preset) {
        // The order matters: the clock has to pass the debounce before a render is queued, the
        // empty sync() waits for that render to finish, and only then is there a picture for
        // settle() to deliver.
        hoverCenter->setHighlightedPreset(preset);
        clock.advance(PresetHoverPreviewCenter::kDebounceSeconds + 0.01);
        hoverCenter->renderQueue()->sync([] {});
        settle();
    }
    // Converts and installs every delivered picture.
    void settle() {
        // Draining the main queue hands delivered pictures over for conversion, so it comes before
        // runAll(); the clock then moves on to let the converted textures be installed.
        MainQueue::drain();
        conversions->runAll();
        clock.advance(0.1);
    }
    // Looks up the cache for exactly this image and tier. A result of -1 means that there is no
    // entry or that the entry has no texture.
    int shown(const fs::path& image, int tier) {
        const auto* entry = view->thumbnails().cache().entry(thumbKey(image, tier));
        return entry ? redOf(entry->image) : -1;
    }

    test::ManualClockScope clock;
    std::shared_ptr<test::HeldQueue> conversions = test::HeldQueue::make();
    std::shared_ptr<test::HeldQueue> requests = test::HeldQueue::make();
    std::shared_ptr<PresetHoverPreviewCenter> hoverCenter = PresetHoverPreviewCenter::make();
    platform::NotificationCenter center;
    std::shared_ptr<GridViewCore> view;
    std::shared_ptr<SkiaGridCoordinator> coordinator;
    double frameWidth = 1000;
    double frameHeight = 400;
    bool inWindow = true;
    // Read at the time of the call, as `inWindow` is, so a test can change it after SetUp.
    bool realThumbnailCached = true;
    std::optional<fs::path> selected = url(1);
    std::vector<fs::path> presets;
    std::vector<int> renderedSizes;
    std::vector<std::pair<fs::path, int>> levelReads;
};

TEST_F(GridHoverPreviewTest, TheTierFollowsTheCellsPixelSize) {
    // A tier still serves sizes up to 1.25 times its own: 640 stays at 512 and 1280 at 1024. 1400
    // is about 1.37 times 1024 and moves up to 2048, although 1024 is the nearer number, so this
    // is not rounding to the nearest tier.
    const struct {
        double pixels;
        int tier;
    } cases[] = {{560, 512}, {260, 256}, {1200, 1024}, {1400, 2048}, {300, 256}, {640, 512}, {1280, 1024}};
    for (const auto& c : cases) EXPECT_EQ(SkiaGridCoordinator::hoverTierForPixels(c.pixels), c.tier) << c.pixels;

    // The size the grid last asked for wins over the computed one.
    const int requested = coordinator->lastRequestedTier().at(url(1).string());
    EXPECT_EQ(coordinator->hoverPreviewSize(url(1)), requested);
    // Not listed, or not in a window: no size, so the centre shows nothing in the grid.
    EXPECT_FALSE(coordinator->hoverPreviewSize("/photos/filtered-out.jpg"));
    inWindow = false;
    EXPECT_FALSE(coordinator->hoverPreviewSize(url(1)));
}

TEST_F(GridHoverPreviewTest, WithoutARecordedRequestTheCellSizeAtTheBackingScaleDecides) {
    // Cells off screen are never requested; 280 points at 2× are 560 pixels.
    frameWidth = 0;
    frameHeight = 0;
    // Builds everything again around a view without any area. No cell is visible, so no tier gets
    // recorded and the computed size has to be used.
    SetUp();
    ASSERT_TRUE(coordinator->lastRequestedTier().empty());
    EXPECT_EQ(coordinator->hoverPreviewSize(url(0)), 512);
    // 150 points at 2× are 300 pixels, which gives 256; the 700 points below are 1400 pixels and
    // give 2048. The answer follows the view's present size, with no update in between.
    view->setThumbnailSize(150);
    EXPECT_EQ(coordinator->hoverPreviewSize(url(0)), 256);
    view->setThumbnailSize(700);
    EXPECT_EQ(coordinator->hoverPreviewSize(url(0)), 2048);
}

TEST_F(GridHoverPreviewTest, PreviewsReplaceTheThumbnailAndTheRealOneComesBack) {
    const int tier = coordinator->lastRequestedTier().at(url(1).string());
    // Three previews in a row without a clear. If the real thumbnail were read again before the
    // second, the cell's preview could be taken for it and put back later; one recorded read rules
    // that out.
    for (const auto& preset : presets) hover(preset);
    ASSERT_EQ(renderedSizes, (std::vector<int>{tier, tier, tier}));
    EXPECT_EQ(shown(url(1), tier), 103);  // the third preset's preview
    // The real thumbnail was read once, before the first preview.
    EXPECT_EQ(levelReads, (std::vector<std::pair<fs::path, int>>{{url(1), tier}}));

    // Puts back the picture that was read before the first preview, hence 50 and not an earlier
    // preview's 101 or 102.
    hoverCenter->clearHighlightedPreset();
    settle();
    EXPECT_EQ(shown(url(1), tier), 50);
    EXPECT_EQ(shown(url(0), tier), -1);  // other cells untouched

    // A preview arriving after the clear is ignored.
    coordinator->showHoverPreview(test::solidPicture(8, 8, 77), url(1));
    settle();
    EXPECT_EQ(shown(url(1), tier), 50);
}

TEST_F(GridHoverPreviewTest, WithoutACachedThumbnailTheCellIsAskedForAgain) {
    realThumbnailCached = false;
    const int tier = coordinator->lastRequestedTier().at(url(1).string());
    hover(presets[0]);
    EXPECT_EQ(shown(url(1), tier), 101);
    // Taken before the clear, because the held queue already contains the grid's earlier requests;
    // only an increase shows that the cell was asked for again.
    const std::size_t asked = requests->heldCount();
    // There is no real thumbnail to put back, so the preview's entry is removed and the cell is
    // empty until its new request is answered.
    hoverCenter->clearHighlightedPreset();
    settle();
    EXPECT_EQ(shown(url(1), tier), -1);
    MainQueue::drain();
    clock.advance(0.1);
    EXPECT_GT(requests->heldCount(), asked);  // the grid requested it again

    // A late preview for another image is dropped as well.
    hover(presets[1]);
    // A preview is active at this moment, but for h1. The picture for h2 is therefore dropped
    // because of its image, not because nothing is highlighted.
    coordinator->showHoverPreview(test::solidPicture(8, 8, 77), url(2));
    settle();
    EXPECT_EQ(shown(url(2), tier), -1);
}

}  // namespace
}  // namespace vt
