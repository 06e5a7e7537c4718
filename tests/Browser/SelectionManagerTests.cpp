// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Selection/SelectionManager.h"
#include "BrowserTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vt;
using platform::UserDefaults;
using URL = std::filesystem::path;
using URLs = std::vector<URL>;

namespace {

// A list the test fills by hand, standing in for the folder model. It is public so that tests can
// also empty it or read the identifiers of its images.
class ListedImages final : public SelectionImageSource {
public:
    const std::vector<ImageFile>& allImages() const override { return images; }
    void list(const URL& url) { images.emplace_back(url, test::at(0)); }
    std::vector<ImageFile> images;
};

class SelectionTest : public ::testing::Test {
protected:
    // Each of the first three members builds on the one before: the directory holds the defaults,
    // and the manager works on the defaults. Keep this order, since construction follows it and
    // destruction reverses it.
    test::TempDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>("selection.test", dir.path());
    std::shared_ptr<SelectionManager> selection = SelectionManager::make(*defaults);
    std::shared_ptr<ListedImages> source = std::make_shared<ListedImages>();

    // Reads the stored path itself and not the manager's state, so a test notices when the two
    // drift apart. A missing key gives no value.
    std::optional<std::string> storedImage() const { return defaults->string(SelectionManager::userDefaultsKey); }
    std::optional<std::string> storedFolder() const { return defaults->string(SelectionManager::folderDefaultsKey); }

    // A new process: the defaults are read back from disk and a new manager restores from them.
    void restart() {
        // The manager goes before the defaults it was made with. The defaults are then written
        // out, and a new object with the same name and directory has to read them from disk.
        selection.reset();
        defaults->synchronize();
        defaults = std::make_unique<UserDefaults>("selection.test", dir.path());
        selection = SelectionManager::make(*defaults);
    }
};

}  // namespace

TEST_F(SelectionTest, SelectionRules) {
    const URL A = "/p/A.jpg", B = "/p/B.jpg", C = "/p/C.jpg", D = "/p/D.jpg", F = "/p/Folder";
    enum class Op { selectImage, selectFolder, clear };
    // Each row holds the state before, one operation with its argument, and the state expected
    // after. In the second row A is selected with A, B and C as the multi-selection; selecting D
    // leaves D selected and the multi-selection empty.
    const struct {
        const char* what;
        std::optional<URL> image, folder;  // selected before, through the operations
        URLs multi;                        // written directly before
        Op op;
        std::optional<URL> argument;
        std::optional<URL> expectImage, expectFolder;
        URLs expectMulti;
    } cases[] = {
        {"image inside the multi-selection keeps it", A, {}, {A, B, C}, Op::selectImage, B, B, {}, {A, B, C}},
        {"image outside the multi-selection empties it", A, {}, {A, B, C}, Op::selectImage, D, D, {}, {}},
        {"no image empties it and deselects", A, {}, {A, B, C}, Op::selectImage, {}, {}, {}, {}},
        {"an image deselects the folder", {}, F, {}, Op::selectImage, A, A, {}, {}},
        {"no image leaves the folder", {}, F, {}, Op::selectImage, {}, {}, F, {}},
        {"a folder deselects the image, keeps the multi", A, {}, {A, B}, Op::selectFolder, F, {}, F, {A, B}},
        {"no folder keeps the image", A, {}, {}, Op::selectFolder, {}, A, {}, {}},
        {"clearing keeps the multi", A, {}, {A, B}, Op::clear, {}, {}, {}, {A, B}},
        {"clearing a folder", {}, F, {}, Op::clear, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row selected. The multi-selection survives this, which is why
        // it is set explicitly below.
        selection->clearSelection();
        // No row sets both a folder and an image beforehand, as selecting one deselects the other.
        if (c.folder) selection->selectFolder(c.folder);
        if (c.image) selection->selectImage(c.image);
        // Has to come after the selections above, because selecting an image outside the
        // multi-selection would empty it again.
        selection->multiSelectedImageURLs().set(c.multi);
        switch (c.op) {
            case Op::selectImage: selection->selectImage(c.argument); break;
            case Op::selectFolder: selection->selectFolder(c.argument); break;
            case Op::clear: selection->clearSelection(); break;
        }
        EXPECT_EQ(selection->selectedImageURL().get(), c.expectImage);
        EXPECT_EQ(selection->selectedFolderURL().get(), c.expectFolder);
        EXPECT_EQ(selection->multiSelectedImageURLs().get(), c.expectMulti);
        // The stored paths follow the operations exactly.
        EXPECT_EQ(storedImage(), c.expectImage ? std::optional(c.expectImage->string()) : std::nullopt);
        EXPECT_EQ(storedFolder(), c.expectFolder ? std::optional(c.expectFolder->string()) : std::nullopt);
    }
}

TEST_F(SelectionTest, ReselectingTheSameImageWritesAndPublishesNothing) {
    selection->selectImage(URL("/p/A.jpg"));
    // Replaces the stored path behind the manager's back. If the marker is still there after the
    // second selection, nothing was written.
    defaults->set(SelectionManager::userDefaultsKey, "marker");  // any write would replace it
    int changes = 0;
    auto counting = selection->objectWillChange().subscribe([&] { ++changes; });
    selection->selectImage(URL("/p/A.jpg"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(storedImage(), "marker");

    // A folder selection publishes the image deselection even when nothing was selected.
    selection->clearSelection();
    // Counts from after the clearing, so the one change expected below comes from selecting the
    // folder alone.
    int imageChanges = 0;
    auto imageCounting = selection->selectedImageURL().subscribe([&](const auto&) { ++imageChanges; });
    selection->selectFolder(URL("/p/F"));
    EXPECT_EQ(imageChanges, 1);
}

TEST_F(SelectionTest, TheSelectionComesBackAfterARestart) {
    const URL image = dir / "shot.jpg";
    const URL folder = dir / "Shoot";
    test::writeFile(image, "jpeg");
    std::filesystem::create_directories(folder);
    selection->selectImage(image);
    // Selected along with the image, to show that a restart brings back the single selection but
    // not this one.
    selection->multiSelectedImageURLs().set({image});
    restart();
    EXPECT_EQ(selection->selectedImageURL().get(), image);
    EXPECT_TRUE(selection->multiSelectedImageURLs()->empty());  // never stored

    // Both restored together; nothing checks the image lies in the folder.
    selection->selectFolder(folder);
    // Stores the image path without selecting it. Selecting it would deselect the folder, and the
    // two keys could not both be set for this restart.
    selection->saveSelectedImage(image);
    restart();
    EXPECT_EQ(selection->selectedImageURL().get(), image);
    EXPECT_EQ(selection->selectedFolderURL().get(), folder);

    // Gone meanwhile: not restored, and the key disappears. A file is no folder.
    std::filesystem::remove(image);
    // Stores the path of a plain file as the folder. The file exists by the time of the restart,
    // so the check has to be for a directory and not just for existence.
    selection->saveSelectedFolder(dir / "shot.txt");
    test::writeFile(dir / "shot.txt", "");
    restart();
    EXPECT_EQ(selection->selectedImageURL().get(), std::nullopt);
    EXPECT_EQ(selection->selectedFolderURL().get(), std::nullopt);
    // Restoring also removes the keys it could not use, so the next launch does not meet the same
    // dead paths.
    EXPECT_EQ(storedImage(), std::nullopt);
    EXPECT_EQ(storedFolder(), std::nullopt);
}

TEST_F(SelectionTest, ValidationAndLookupGoThroughTheImageSource) {
    const URL A = "/p/A.jpg";
    selection->selectImage(A);
    EXPECT_FALSE(selection->validateSelection());  // no source: false, nothing cleared
    EXPECT_EQ(selection->selectedImageURL().get(), A);
    EXPECT_EQ(selection->selectedImageFile(), std::nullopt);

    selection->setImageSource(source);
    source->list(A);
    EXPECT_TRUE(selection->validateSelection());
    ASSERT_TRUE(selection->selectedImageFile());
    // The lookup must give back the listed image, with the same identifier, and not a new object
    // for the same path.
    EXPECT_EQ(selection->selectedImageFile()->id(), source->images[0].id());

    source->images.clear();
    // Set directly because selectFolder would deselect the image. The image, now missing from the
    // list, and a folder are thus selected together when validation fails.
    selection->selectedFolderURL().set(URL("/p/F"));
    EXPECT_FALSE(selection->validateSelection());
    EXPECT_EQ(selection->selectedImageURL().get(), std::nullopt);
    EXPECT_EQ(selection->selectedFolderURL().get(), std::nullopt);  // clearing takes the folder too
    EXPECT_EQ(storedImage(), std::nullopt);
}

TEST_F(SelectionTest, RevealSelectsTheImageOnceListedAndANewerRevealReplacesIt) {
    test::ManualClockScope clock;
    const URL A = "/p/A.jpg", B = "/p/B.jpg";
    // A reveal without a source is kept waiting and does not fail at once.
    selection->revealImage(A);  // no source yet: retried like an image not listed yet
    clock.advance(1.0);
    selection->setImageSource(source);
    selection->revealImage(B);
    // Only A is listed here. If its reveal were still active, the next half second would select
    // it.
    source->list(A);
    clock.advance(0.5);
    EXPECT_EQ(selection->selectedImageURL().get(), std::nullopt);  // A's reveal was replaced
    source->list(B);
    // 0.15 s is enough for the pending reveal to try again and find B.
    clock.advance(0.15);
    EXPECT_EQ(selection->selectedImageURL().get(), B);
    // One generation for each of the two reveals; the count goes up with the call, whether or not
    // the image is found.
    EXPECT_EQ(selection->revealGeneration(), 2);
}

TEST_F(SelectionTest, ARevealGivesUpAfterSixSeconds) {
    test::ManualClockScope clock;
    selection->setImageSource(source);
    selection->revealImage(URL("/p/late.jpg"));
    // Still inside the limit. Listing a different image does not satisfy the reveal.
    clock.advance(5.8);
    source->list("/p/on-time.jpg");
    // 5.8 + 0.4 makes 6.2 s, so the wanted image is listed just too late. The two further seconds
    // and the empty drain show that the retries have stopped and not merely slowed down.
    clock.advance(0.4);  // past the deadline
    source->list("/p/late.jpg");
    clock.advance(2.0);
    EXPECT_EQ(selection->selectedImageURL().get(), std::nullopt);
    EXPECT_EQ(platform::MainQueue::drain(), 0u);  // no attempt left
}

TEST_F(SelectionTest, ARevealOfAnImageAlreadyListedSelectsItAtOnce) {
    selection->setImageSource(source);
    source->list("/p/A.jpg");
    // Neither a clock step nor a drain follows, so the selection has to happen inside this call.
    selection->revealImage(URL("/p/A.jpg"));
    EXPECT_EQ(selection->selectedImageURL().get(), URL("/p/A.jpg"));
}
