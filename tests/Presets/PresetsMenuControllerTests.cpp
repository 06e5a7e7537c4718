// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Presets/PresetsMenu/PresetsMenuController.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Kind = PresetsMenuItem::Kind;

// Offers a size for any image, so whether a render happens here depends only on the highlight, the
// pause and the closing of the menu.
struct FakeMenuSurface : PresetHoverPreviewSurface {
    std::vector<fs::path> shown;
    int cleared = 0;
    std::optional<int> hoverPreviewSize(const fs::path&) override { return 256; }
    void prepareHoverPreview(const fs::path&) override {}
    void showHoverPreview(const platform::Picture&, const fs::path& image) override { shown.push_back(image); }
    void clearHoverPreview() override { ++cleared; }
};

// One call of the apply service. The payload is left out, because both presets are saved with the
// same default one and it could not tell them apart.
struct Applied {
    std::vector<fs::path> images;
    std::string operation;
    std::string detail;
};

class PresetsMenuControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Earlier tests in this process may have saved presets of their own.
        fs::remove_all(RawDevelopPresets::folder());
        // The standard defaults outlive a single test. A remembered "Don't ask again" would keep
        // the confirm service from being called and break the counts of confirmations.
        platform::UserDefaults::standard().remove(PresetsMenuController::kSkipBulkConfirmKey);
        ASSERT_TRUE(RawDevelopPresets::save("Warm", RawDevelopClipboard::Payload()));
        ASSERT_TRUE(RawDevelopPresets::save("Cool", RawDevelopClipboard::Payload()));
        controller.hoverCenter = center;
        // The services read the fixture's members at the moment they are called. A test can
        // therefore change targets, folder, favorite or answer at any time, but the rows show it
        // only after the controller has updated them.
        controller.services.actionTargets = [this] { return targets; };
        controller.services.currentFolder = [this] { return folder; };
        controller.services.isFavorite = [this](const fs::path&) { return favorite; };
        // Stands in for the dialog: it keeps the message and returns the prepared answer. The
        // first field of the answer is whether to go on, the second whether to stop asking from
        // now on.
        controller.services.confirm = [this](const std::string& message, const std::string&) {
            confirmations.push_back(message);
            return answer;
        };
        controller.services.apply = [this](const RawDevelopClipboard::Payload&, const std::vector<fs::path>& images,
                                           const std::string& operation, const std::string& detail) {
            applied.push_back({images, operation, detail});
        };
        center->selectedImage = [] { return std::optional<fs::path>("/photos/a.jpg"); };
        center->renderer = [this](const fs::path&, const RawDevelopClipboard::Payload&, int) {
            ++renders;
            auto buffer = platform::PictureBuffer::allocate(2, 2, platform::PixelFormat::rgb8());
            return std::optional<platform::Picture>(std::move(*buffer).freeze(platform::ColorSpace::sRGB()));
        };
        center->setGrid(grid);
    }

    // The result refers to a row inside the controller's own list. Look it up again after a
    // rebuild instead of keeping the reference.
    const PresetsMenuItem& presetItem(const std::string& title) {
        for (const auto& item : controller.items())
            if (item.kind == Kind::preset && item.title == title) return item;
        // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns one.
        ADD_FAILURE() << "no preset item " << title;
        return controller.items().front();
    }
    // Waits for the render queue first and then drains the main queue, since a finished render
    // delivers its picture there.
    void settle() {
        center->renderQueue()->sync([] {});
        platform::MainQueue::drain();
    }

    // Declared first, so the manual clock is in place before the controller and the center are
    // built and goes away after them. Time moves only when a test advances it.
    test::ManualClockScope clock;
    PresetsMenuController controller;
    std::shared_ptr<PresetHoverPreviewCenter> center = PresetHoverPreviewCenter::make();
    std::shared_ptr<FakeMenuSurface> grid = std::make_shared<FakeMenuSurface>();
    std::vector<fs::path> targets;
    std::optional<fs::path> folder;
    bool favorite = false;
    PresetsMenuController::BulkConfirmAnswer answer{true, false};
    std::vector<std::string> confirmations;
    std::vector<Applied> applied;
    // Incremented on the render queue and read by the test thread, hence atomic.
    std::atomic<int> renders{0};
};

TEST_F(PresetsMenuControllerTest, ListsPresetsAndFolderCommandsByState) {
    controller.rebuildMenu();
    // The five rows are the two presets at 0 and 1, the separator at 2 and the two folder commands
    // at 3 and 4. The numeric indexes below rely on this layout.
    ASSERT_EQ(controller.items().size(), 5u);
    EXPECT_EQ(controller.items()[2].kind, Kind::separator);
    EXPECT_FALSE(presetItem("Warm").enabled) << "nothing selected";
    EXPECT_EQ(presetItem("Warm").toolTip, "Select one or more images to apply “Warm”");
    EXPECT_FALSE(controller.items()[3].enabled) << "no current folder";
    EXPECT_FALSE(controller.items()[4].enabled);
    EXPECT_EQ(controller.items()[4].keyEquivalent, "d");

    targets = {"/photos/a.jpg", "/photos/b.jpg"};
    folder = fs::path("/photos");
    // New targets and a new folder do not reach the rows by themselves; the rebuild reads the
    // services again. The 2 in the tooltip is the number of targets.
    controller.rebuildMenu();
    EXPECT_TRUE(presetItem("Cool").enabled);
    EXPECT_EQ(presetItem("Cool").toolTip, "Apply “Cool” to 2 selected image(s)");
    EXPECT_EQ(controller.items()[3].title, "Add Current Folder to Favorites");
    EXPECT_TRUE(controller.items()[3].enabled);
    // The two folder commands exclude each other: row 3 is enabled for a folder that is no
    // favorite yet, row 4 for one that is. Without a folder both are disabled.
    EXPECT_FALSE(controller.items()[4].enabled);

    // While the menu is open a folder change leaves the rows alone.
    favorite = true;
    controller.menuWillOpen();
    controller.foldersChanged();
    // favorite is already true here, so a refreshed row 3 would be disabled. That it is still
    // enabled shows the change was held off while the menu is open.
    EXPECT_TRUE(controller.items()[3].enabled);
    controller.menuDidClose();
    // The change is announced again after closing, and this time both rows switch over.
    controller.foldersChanged();
    EXPECT_FALSE(controller.items()[3].enabled);
    EXPECT_TRUE(controller.items()[4].enabled);
}

TEST_F(PresetsMenuControllerTest, EmptyFolderShowsTheNoPresetsRow) {
    // The two presets from SetUp are still on disk. The row appears because the controller takes
    // its list from this service.
    controller.services.presets = [] { return std::vector<RawDevelopPresets::Entry>{}; };
    controller.rebuildMenu();
    ASSERT_FALSE(controller.items().empty());
    EXPECT_EQ(controller.items()[0].kind, Kind::noPresets);
    EXPECT_EQ(controller.items()[0].title, "No saved presets");
    EXPECT_FALSE(controller.items()[0].enabled);
}

TEST_F(PresetsMenuControllerTest, HoverStartsARenderAndClosingCancelsIt) {
    targets = {"/photos/a.jpg"};
    controller.rebuildMenu();
    controller.menuWillOpen();
    controller.willHighlightItem(&presetItem("Warm"));
    // The highlight reaches the center at once; only the render waits for the pause.
    EXPECT_EQ(center->highlighted(), presetItem("Warm").presetURL);
    clock.advance(PresetHoverPreviewCenter::kDebounceSeconds);
    settle();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(grid->shown.size(), 1u);

    // Highlighting the next preset and closing before the pause is over renders nothing more.
    controller.willHighlightItem(&presetItem("Cool"));
    // No time has passed since Cool was highlighted, so its pause is still running when the menu
    // closes.
    controller.menuDidClose();
    EXPECT_FALSE(center->highlighted());
    // One second is far longer than the pause, so a timer that survived the closing would have
    // fired by now and raised renders to 2.
    clock.advance(1.0);
    settle();
    EXPECT_EQ(renders, 1);
    // Closing has to clear the preview at least once; the test leaves open whether further clears
    // happen.
    EXPECT_GE(grid->cleared, 1);

    // A folder row, or nothing, under the mouse ends the preview.
    controller.menuWillOpen();
    controller.willHighlightItem(&presetItem("Cool"));
    // Row 3 is a folder command and has no preset to preview, so the highlight of Cool must go
    // although the menu stays open.
    controller.willHighlightItem(&controller.items()[3]);
    EXPECT_FALSE(center->highlighted());
}

TEST_F(PresetsMenuControllerTest, ApplyingToSeveralPhotosAsksOnceUnlessSuppressed) {
    targets = {"/photos/a.jpg", "/photos/b.jpg"};
    controller.rebuildMenu();
    // A copy, so the URL stays usable whatever happens to the menu's rows later in the test.
    const auto warm = presetItem("Warm").presetURL;

    // The user says no: the question is counted, but nothing may reach the apply service.
    answer = {false, false};
    controller.applyPreset(warm, "Warm");
    EXPECT_TRUE(applied.empty()) << "cancelled";
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0], "Apply “Warm” to 2 photos?");

    // The user says yes and ticks "Don't ask again". The first call below asks and applies, the
    // second applies without asking, which makes two confirmations and two applies in all with the
    // cancelled one before.
    answer = {true, true};
    controller.applyPreset(warm, "Warm");
    controller.applyPreset(warm, "Warm");
    EXPECT_EQ(confirmations.size(), 2u) << "\"Don’t ask again\" is remembered";
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].operation, "APPLY_PRESET");
    EXPECT_EQ(applied[0].detail, "Warm");
    EXPECT_EQ(applied[0].images, targets);

    // A preset file that went away since the menu was built applies nothing and beeps.
    int beeps = 0;
    controller.services.beep = [&] { ++beeps; };
    // The file is removed behind the controller's back and the menu is not rebuilt, so applyPreset
    // has to notice the loss itself when it is called.
    fs::remove(*warm);
    controller.applyPreset(warm, "Warm");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(applied.size(), 2u);
}

TEST(PresetsMenuPlacement, GoesAfterGoElseBeforeWindowElseBeforeTheLast) {
    // With Go at index 2 the menu goes to 3. Without Go it takes the place of Window, here 2.
    // Without either it goes before the last title, 2 of three. An empty bar gives 0 rather than
    // an index below zero.
    const struct {
        std::vector<std::string> titles;
        std::size_t index;
    } cases[] = {
        {{"Vantrel", "File", "Go", "Window", "Help"}, 3},
        {{"Vantrel", "File", "Window", "Help"}, 2},
        {{"Vantrel", "File", "Help"}, 2},
        {{}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PresetsMenuController::insertionIndex(c.titles), c.index);
}

}  // namespace
}  // namespace vt
