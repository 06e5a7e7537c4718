// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/NewContentModel.h"

#include "Browser/Window/WindowTrace.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Builds the window model on the folder model and selection of the base fixture, with services
// that write down what they are asked to do. Tests drive the window, the selection or the
// notification centre and then compare the recorded lists.
class NewContentModelTest : public FolderModelTest {
protected:
    NewContentModelTest() {
        // The sink is global and captures this fixture, so the destructor has to replace it before
        // the fixture goes.
        window_trace::setSinkForTesting([this](const std::string& line) { traces.push_back(line); });
        NewContentModel::Services services;
        services.center = &center;
        // Runs utility work inside the call, so its effects need no waiting on another queue.
        services.onUtilityQueue = [](std::function<void()> work) { work(); };
        // Records the image and the size of the list it came with, for example "b.jpg of 3" for a
        // folder of three photos.
        services.generateCachesAroundImage = [this](const ImageFile& image, const std::vector<ImageFile>& all) {
            primed.push_back(image.url().filename().string() + " of " + std::to_string(all.size()));
        };
        // Refuses exactly the lower-case extension ".pdf"; the tests use this to get a document
        // that full screen must not open.
        services.rejectIfVectorDocument = [](const URL& url) { return url.extension() == ".pdf"; };
        services.openInExternalEditor = [this](const URL& url) { editorOpened.push_back(url); };
        window = std::make_unique<NewContentModel>(*model, *selection, services);
    }
    ~NewContentModelTest() override {
        // The window goes first, while the recording vectors, the centre and the base fixture's
        // model and selection are still alive. Left to member order, it would outlive the vectors,
        // which are declared after it and destroyed before it.
        window.reset();
        window_trace::setSinkForTesting({});
    }

    platform::NotificationCenter center;
    std::unique_ptr<NewContentModel> window;
    std::vector<std::string> traces;
    std::vector<std::string> primed;
    std::vector<URL> editorOpened;
};

TEST_F(NewContentModelTest, TheShadeStaysWhileAnyEditorWindowIsOpen) {
    center.post("RawEditorClosed");  // without an opening: stays at 0
    EXPECT_EQ(window->openEditors().get(), 0);
    EXPECT_FALSE(window->showsEditorShade());
    // Two openings and one closing leave a count of 1, so the shade stays; the second closing
    // brings it to 0. A plain open/closed flag would fail after the first closing.
    center.post("RawEditorOpened");
    center.post("RawEditorOpened");
    center.post("RawEditorClosed");
    EXPECT_TRUE(window->showsEditorShade());
    center.post("RawEditorClosed");
    EXPECT_FALSE(window->showsEditorShade());
    EXPECT_EQ(window->openEditors().get(), 0);
}

TEST(GridPaneContentTest, TheFirstApplicableStateWins) {
    struct Case {
        bool folder, available, itemsEmpty, filteredEmpty;
        GridPaneContent expected;
    };
    // Rows give folder, availability, no items and no filtered items. The order of the checks
    // matters where several hold: with a folder that is available and both lists empty, the answer
    // is emptyFolder and not noMatch. An unavailable folder counts as disconnected only if no
    // items are known.
    const Case cases[] = {
        {false, false, false, false, GridPaneContent::noFolder},  // whatever the items hold
        {true, false, true, true, GridPaneContent::disconnected},
        {true, false, false, false, GridPaneContent::grid},    // offline listing known
        {true, false, false, true, GridPaneContent::noMatch},  // offline listing, all filtered out
        {true, true, false, true, GridPaneContent::noMatch},
        {true, true, true, true, GridPaneContent::emptyFolder},
        {true, true, false, false, GridPaneContent::grid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseGridPaneContent(c.folder, c.available, c.itemsEmpty, c.filteredEmpty), c.expected);
    // The titles are C strings, so the text is compared by content. A null title stands for a
    // state without a button.
    EXPECT_STREQ(describeEmptyState(GridPaneContent::noMatch).buttonTitle, "Clear Filters");
    EXPECT_EQ(describeEmptyState(GridPaneContent::emptyFolder).buttonTitle, nullptr);
    EXPECT_EQ(describeEmptyState(GridPaneContent::noFolder).symbolPointSize, 64);
}

TEST_F(NewContentModelTest, ADroppedFolderOpensWithTheCatalogueFilterCleared) {
    const URL folder = makeFolder("Shoot", {"a.jpg"});
    // An active type filter is in place beforehand, so the check below shows that the drop itself
    // cleared it.
    model->catalogTypes().set({FileTypeFilter{UUID::random(), "JPEG image", 1, true, std::nullopt}});
    // The dropped path goes down into "sub" and back up. The model must end on the plain folder
    // path, without the detour.
    window->handleDroppedURL(folder / "sub" / "..");
    MainQueue::drain();
    EXPECT_FALSE(model->isCatalogFilterActive());
    EXPECT_EQ(model->currentDirectory().get(), folder);
    EXPECT_EQ(window->gridPaneContent(), GridPaneContent::grid);
    // The index makes this depend on exactly two lines being traced before the resolved path; an
    // extra trace earlier in the drop would break it.
    EXPECT_EQ(traces[2], "🔗 Resolved URL: " + folder.string());
}

TEST_F(NewContentModelTest, ADroppedFileOpensItsFolderAndIsSelectedOnceListed) {
    ManualClockScope clock;
    const URL other = makeFolder("Other", {"x.jpg"});
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg"});
    // Another folder is open first, so the drop has to change folder and wait for the new listing
    // before b.jpg can be selected.
    open(other);
    window->handleDroppedURL(other / ".." / "Shoot" / "b.jpg");
    // The selection arrives after the folder has been listed, through delayed work, so the manual
    // clock has to move before it can be seen.
    clock.advance(0.5);
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "b.jpg");

    // A path deleted meanwhile: the browser stays where it was.
    window->handleDroppedURL(shoot / "gone.jpg");
    clock.advance(0.5);
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "b.jpg");
    EXPECT_EQ(traces.back(), "❌ File doesn't exist at path: " + (shoot / "gone.jpg").string());
}

TEST_F(NewContentModelTest, SelectionAndFullScreenPrimeTheCachesAndClosingRestoresGridFocus) {
    int focusPosts = 0;
    // The scoped observation ends with the test, before the counter it captures goes out of scope.
    platform::ScopedObservation focus(
        center, center.addObserver("RestoreGridFocus", nullptr, [&](const platform::Notification&) { ++focusPosts; }));
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg", "c.jpg"});
    open(shoot);
    selection->selectImage(shoot / "b.jpg");
    selection->selectImage(shoot / "b.jpg");  // no change: nothing more
    selection->selectFolder(shoot);           // a folder tile: the image URL goes, nothing primed
    selection->selectImage(shoot / "gone.jpg");  // not listed: no ImageFile, nothing primed
    // Of the four selections above, just the first one primes.
    EXPECT_EQ(primed, (std::vector<std::string>{"b.jpg of 3"}));

    selection->selectImage(shoot / "c.jpg");
    window->showFullscreen().set(true);
    window->showFullscreen().set(true);  // not a change
    // c.jpg appears twice: once for being selected and once for entering full screen. Setting the
    // flag to true again adds no third entry.
    EXPECT_EQ(primed, (std::vector<std::string>{"b.jpg of 3", "c.jpg of 3", "c.jpg of 3"}));
    EXPECT_EQ(focusPosts, 0);
    // Focus is restored on the change from true to false. The second false changes nothing, so one
    // post is expected in all.
    window->showFullscreen().set(false);
    window->showFullscreen().set(false);
    EXPECT_EQ(focusPosts, 1);
}

TEST_F(NewContentModelTest, DoubleClickAndSpaceOpenTheFullScreenViewOrHandTheFileOver) {
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.pdf"});
    open(shoot);
    window->spacePressed();  // nothing selected
    EXPECT_FALSE(window->showFullscreen().get());

    const ImageFile a = model->allImages().get().at(0);
    // The flag true sends the file to the external editor and leaves full screen closed; false,
    // further down, opens full screen instead.
    window->handleImageDoubleClick(a, true);
    EXPECT_FALSE(selection->selectedImageURL().get().has_value()) << "selected on the next turn only";
    MainQueue::drain();
    EXPECT_EQ(selection->selectedImageURL().get(), a.url());
    EXPECT_EQ(editorOpened, (std::vector<URL>{a.url()}));
    EXPECT_FALSE(window->showFullscreen().get());

    window->handleImageDoubleClick(a, false);
    EXPECT_TRUE(window->showFullscreen().get());
    EXPECT_TRUE(window->showsFullscreenLayer());
    // Closed again so that the refusal of the vector document below starts from false and not from
    // a value left over.
    window->showFullscreen().set(false);

    selection->selectImage(shoot / "b.pdf");
    window->spacePressed();  // a vector document is refused
    EXPECT_FALSE(window->showFullscreen().get());
    selection->selectImage(a.url());
    window->spacePressed();
    EXPECT_TRUE(window->showFullscreen().get());
    // The layer needs both the flag and a selected image. Clearing the selection hides the layer
    // but leaves the flag set.
    selection->clearSelection();
    EXPECT_FALSE(window->showsFullscreenLayer()) << "no layer without a selected image";
    EXPECT_TRUE(window->showFullscreen().get());
}

}  // namespace
}  // namespace vt::test
