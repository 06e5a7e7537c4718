// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/EXIFViewModel.h"
#include "Panels/XMPDataViewModel.h"

#include "PanelsTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

struct ViewModelTest : ::testing::Test {
    test::SelectionFixture fixture;
    test::Gate gate;
    // Several reads at once, so a slow one cannot hold up a later one.
    platform::QueuePtr queue = platform::DispatchQueue::concurrent("panels.test.reads");
    const fs::path slow = "/photos/slow.nef";
    const fs::path fast = "/photos/fast.jpg";

    ViewModelTest() {
        fixture.images->list(slow);
        fixture.images->list(fast);
    }
    // Runs the main queue until `done`, while a held read keeps drain() from returning.
    template <class Done>
    static void runMainUntil(Done done) {
        while (!done()) {
            platform::MainQueue::runPending();
            std::this_thread::yield();
        }
    }
    // Waits for the reads in flight, then delivers their answers.
    void settle() { platform::MainQueue::drain(); }
};

TEST_F(ViewModelTest, ASlowEXIFReadOfAnImageLeftBehindNeverReplacesTheCurrentOne) {
    EXIFViewModel model(*fixture.selection, [this](const fs::path& file) {
        gate.passThrough(file);
        return ValueMap{{"File", file.filename().string()}};
    }, queue);
    gate.hold(slow);
    fixture.selection->selectImage(slow);
    model.start();
    fixture.selection->selectImage(fast);
    runMainUntil([&] { return !model.props()->empty(); });
    EXPECT_EQ(model.props().get().at("File"), Value("fast.jpg"));

    gate.release(slow);
    settle();
    EXPECT_EQ(model.props().get().at("File"), Value("fast.jpg"));

    // Deselecting empties the properties at once; a read still under way stays dropped.
    gate.hold(fast);
    model.reloadProperties();
    fixture.selection->selectImage(std::nullopt);
    EXPECT_TRUE(model.props()->empty());
    gate.release(fast);
    settle();
    EXPECT_TRUE(model.props()->empty());
}

TEST_F(ViewModelTest, ASlowXMPLoadOfAnImageLeftBehindNeverReplacesTheCurrentOne) {
    XMPDataViewModel model(*fixture.selection, [this](const fs::path& file) {
        gate.passThrough(file);
        XMPDataState state;
        state.xmpFilePath = file.string() + ".xmp";
        state.xmpFileExists = true;
        state.rawXML = "<x/>";
        return state;
    }, queue);
    gate.hold(slow);
    fixture.selection->selectImage(slow);
    model.start();
    fixture.selection->selectImage(fast);
    runMainUntil([&] { return !model.state()->xmpFilePath.empty(); });
    EXPECT_EQ(model.state()->xmpFilePath, "/photos/fast.jpg.xmp");
    model.showXML().set(true);

    gate.release(slow);
    settle();
    EXPECT_EQ(model.state()->xmpFilePath, "/photos/fast.jpg.xmp");
    EXPECT_TRUE(model.showXML().get()) << "a dropped load does not fold the raw XML";

    // No selection: the loaded data goes, the path stays.
    fixture.selection->selectImage(std::nullopt);
    EXPECT_FALSE(model.state()->xmpFileExists);
    EXPECT_TRUE(model.state()->rawXML.empty());
    EXPECT_EQ(model.state()->xmpFilePath, "/photos/fast.jpg.xmp");
}

// The tab shows the selected photo as the folder model lists it: a selection restored at start
// before the folder is listed, and every new read of the photo's sidecar (after a write, an
// undo or another program's change) load it again; a list that changed nothing of it does not.
TEST_F(ViewModelTest, TheXMPTabFollowsTheSelectedPhotosEntryInTheFolderModel) {
    const fs::path photo = "/photos/later.jpg";
    std::atomic<int> loads = 0;
    std::atomic<std::int64_t> rating = 4;
    XMPDataViewModel model(*fixture.selection, [&](const fs::path& file) {
        ++loads;
        XMPDataState state;
        state.xmpFilePath = file.string() + ".xmp";
        state.xmpMetadata.emplace().basic.emplace().rating = rating.load();
        return state;
    }, queue);
    fixture.selection->selectImage(photo);  // restored before the folder is listed
    model.start();
    settle();
    EXPECT_FALSE(model.selectedImageFile());
    EXPECT_EQ(loads, 0);

    fixture.images->list(photo);
    fixture.images->publish();
    settle();
    ASSERT_TRUE(model.state()->xmpMetadata.has_value());
    EXPECT_EQ(model.state()->xmpMetadata->basic->rating, 4);

    // A rescan lists the photo without sidecar data, the fill brings it: both load the tab.
    rating = 2;
    fixture.images->publish();
    settle();
    EXPECT_EQ(loads, 1) << "nothing of the photo changed";
    XMPMetadata filled;
    filled.basic.emplace().rating = 2;
    fixture.images->images.back().xmpMetadata = filled;
    fixture.images->publish();
    settle();
    EXPECT_EQ(model.state()->xmpMetadata->basic->rating, 2);
    EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace vt
