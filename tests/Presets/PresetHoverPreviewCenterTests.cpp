// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Two by two pixels are enough, since the fake surface ignores the picture it is handed. freeze is
// called on the moved buffer, so only the finished picture leaves the function.
platform::Picture tinyPicture() {
    auto buffer = platform::PictureBuffer::allocate(2, 2, platform::PixelFormat::rgb8());
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// Records calls instead of drawing. A test sets size to the long edge it wants rendered: 256 set
// here comes out as longEdge in the renderer and so as an entry in sizes.
struct FakeSurface : PresetHoverPreviewSurface {
    std::optional<int> size;
    std::atomic<int> prepared{0};
    std::vector<fs::path> shown;
    int cleared = 0;
    std::optional<int> hoverPreviewSize(const fs::path&) override { return size; }
    void prepareHoverPreview(const fs::path&) override { ++prepared; }
    void showHoverPreview(const platform::Picture&, const fs::path& image) override { shown.push_back(image); }
    void clearHoverPreview() override { ++cleared; }
};

class PresetHoverPreviewCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"One", "Two", "Three", "Four", "Five"}) {
            ASSERT_TRUE(RawDevelopPresets::save(name, RawDevelopClipboard::Payload()));
        }
        // URLs are taken from the store rather than built from the names, because a preset's file
        // name can differ from its name. The tests use them only as distinct presets, so their
        // order does not matter.
        for (const auto& entry : RawDevelopPresets::list()) presets.push_back(entry.url);
        center->selectedImage = [] { return std::optional<fs::path>("/photos/a.jpg"); };
        // Runs on the render queue and appends without a lock, so a test must call settle() before
        // it looks at sizes.
        center->renderer = [this](const fs::path&, const RawDevelopClipboard::Payload&, int longEdge) {
            sizes.push_back(longEdge);
            return std::optional<platform::Picture>(tinyPicture());
        };
        grid->size = 256;
        center->setGrid(grid);
    }
    // The order matters: the empty sync block returns once the renders queued before it are done,
    // and the drain then delivers what they posted to the main queue. Draining first could miss a
    // result.
    void settle() {
        center->renderQueue()->sync([] {});
        platform::MainQueue::drain();
    }

    test::ManualClockScope clock;
    std::shared_ptr<PresetHoverPreviewCenter> center = PresetHoverPreviewCenter::make();
    std::shared_ptr<FakeSurface> grid = std::make_shared<FakeSurface>();
    std::vector<fs::path> presets;
    std::vector<int> sizes;  // touched only on the render queue, read after settle()
};

TEST_F(PresetHoverPreviewCenterTest, RendersOnlyWhereTheMouseRestsAndPrefersTheFullScreenViewer) {
    // Each preset stays highlighted for 0.1 s, less than the pause needed. Every move starts the
    // wait again, so no render has begun even after 0.5 s in all.
    for (const fs::path& preset : presets) {
        center->setHighlightedPreset(preset);
        clock.advance(0.1);
    }
    settle();
    EXPECT_TRUE(sizes.empty());
    // The last preset has now been highlighted for 0.1 + 0.05 = 0.15 s, which completes the pause,
    // and it alone is rendered.
    clock.advance(0.05);
    settle();
    EXPECT_EQ(sizes, std::vector<int>{256});
    EXPECT_EQ(grid->shown, std::vector<fs::path>{"/photos/a.jpg"});
    EXPECT_EQ(grid->cleared, 0) << "moving between presets does not clear first";

    auto fullscreen = std::make_shared<FakeSurface>();
    fullscreen->size = 1024;
    // Both surfaces now offer a size, 256 and 1024. The viewer's is the one rendered, and the
    // grid's count of shown previews stays at 1.
    center->setFullscreen(fullscreen);
    center->setHighlightedPreset(presets[0]);
    clock.advance(0.15);
    settle();
    EXPECT_EQ(sizes, (std::vector<int>{256, 1024}));
    EXPECT_EQ(fullscreen->shown.size(), 1u);
    EXPECT_EQ(grid->shown.size(), 1u);

    // A surface that went away is never called; with none left nothing renders.
    center->unregister(fullscreen.get());
    // The test still holds both shared pointers, so it is the unregister calls, not the end of the
    // objects, that take the surfaces away.
    center->unregister(grid.get());
    center->setHighlightedPreset(presets[1]);
    clock.advance(0.15);
    settle();
    EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(PresetHoverPreviewCenterTest, ARenderFinishingAfterTheMenuClosedIsNeverShown) {
    int renders = 0;
    center->renderer = [&](const fs::path&, const RawDevelopClipboard::Payload&, int) {
        ++renders;
        // The menu closes on the main thread while this render runs; the main queue keeps
        // turning while a drain waits for background work.
        std::promise<void> closed;
        platform::onMain([&] {
            center->clearHighlightedPreset();
            closed.set_value();
        });
        // The wait holds the render open, so the picture below normally comes back only after the
        // highlight is gone.
        closed.get_future().wait_for(std::chrono::seconds(10));
        return std::optional<platform::Picture>(tinyPicture());
    };
    center->setHighlightedPreset(presets[0]);
    clock.advance(PresetHoverPreviewCenter::kDebounceSeconds);
    settle();
    // One render proves that the work did start, so an empty shown list means its result was
    // dropped on arrival.
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(grid->shown.empty());
    EXPECT_GE(grid->cleared, 1);
}

}  // namespace
}  // namespace vt
