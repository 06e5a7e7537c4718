// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file commands and the XMP drop, on real files in a temporary folder.
#include "Browser/FileServices/FileRenameError.h"
#include "GridTestSupport.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/ExternalTools.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/SidecarServiceTestSupport.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Presets/Aliases/AliasCopies.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "SkiaGrid/Host/SkiaGridCoordinator.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Runs the coordinator's rename, trash, duplicate, reset and XMP drop commands against files in a
// temporary folder, with the host application replaced by lambdas. Those lambdas read and write
// the fixture's fields: a test sets the selection, targets or answers, calls a command, then
// checks the disk together with the recorded alerts, gestures, notifications and log entries.
// Trash, duplicate and drop work passes through a file queue and back to the main queue, so
// finish() has to run before their results are checked. SetUp attaches the view and sends it a
// first update, and TearDown removes the two hooks that point back at the fixture.
class GridFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The transaction is kept as well as returned, so a test can read its name, the files it
        // recorded and how often it was finished after the command is over.
        SidecarUndoHook::setBeginTransaction([this](const std::string& name) {
            transactions.push_back(std::make_shared<test::RecordingTransaction>(name));
            return transactions.back();
        });
        // The content is just the word "jpeg": these commands work on paths and sidecars, and the
        // tests need the files to exist, not to decode.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) test::writeFile(folder / name, "jpeg");
        images = {folder / "a.jpg", folder / "b.jpg", folder / "c.jpg", folder / "d.jpg", folder / "e.jpg"};

        SkiaGridHostServices services;
        services.notificationCenter = &center;
        services.isOffline = [this](const fs::path& url) { return offline.count(url) > 0; };
        services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
        services.readLabel = [](const fs::path&) { return std::optional<std::string>(); };
        services.assetID = [](const fs::path&) { return std::optional<UUID>(); };
        services.refreshCurrentDirectory = [this] { ++refreshes; };
        services.selectFolder = [](const std::optional<fs::path>&) {};
        services.selectImage = [this](const std::optional<fs::path>& url) { selectedImage = url; };
        // Clears the image and the folder selection together. The counter tells a deliberate clear
        // from a selection that was empty already.
        services.clearSelection = [this] {
            selectedImage.reset();
            selectedFolder.reset();
            ++clears;
        };
        services.setMultiSelectedImageURLs = [this](std::vector<fs::path> urls) { multi = std::move(urls); };
        services.selectedImageURL = [this] { return selectedImage; };
        services.selectedFolderURL = [this] { return selectedFolder; };
        services.multiSelectedImageURLs = [this] { return multi; };
        services.allImageURLs = [this] { return images; };
        services.actionTargetURLs = [this] { return targets; };
        services.webPublishedPhotos = [] { return VTPublishedGalleryMatch(); };
        services.hoverPreviewCenter = PresetHoverPreviewCenter::make();
        auto& commands = services.commands;
        commands.beep = [this] { ++beeps; };
        // The answer is the index of the chosen button. With {"Move to Trash", "Cancel"}, 0 goes
        // ahead and 1 cancels. The default is 0, so a test that wants a refusal has to set it.
        commands.runAlert = [this](const GridAlert& alert) {
            alerts.push_back(alert);
            return alertAnswer;
        };
        // The action is noted before the answer is given, so "guarded" shows that the check was
        // made even when it let the command through.
        commands.blockedByReadOnlyShare = [this](const std::vector<fs::path>&, const std::string& action) {
            guarded.push_back(action);
            return readOnly;
        };
        commands.commandScopeIsValid = [this](const std::string&, const std::vector<fs::path>&) { return scopeValid; };
        commands.isOpenInEditor = [this](const fs::path& url) { return url == openInEditor; };
        // Answers at once, inside the call, so a rename is complete when coordinator->rename
        // returns. An empty typedName stands for Cancel.
        commands.askForName = [this](const GridRenamePrompt& prompt, std::function<void(std::optional<std::string>)> answer) {
            prompts.push_back(prompt);
            answer(typedName);
        };
        commands.fileQueue = queue;
        commands.registerCreatedFiles = [this](const std::vector<fs::path>& files, const std::string& action) {
            createdGestures.push_back({files, action});
        };
        commands.registerTrashedFiles = [this](const std::vector<std::pair<fs::path, fs::path>>& moved,
                                               const std::string& action) {
            trashGestures.push_back({moved, action});
        };
        // Fails for the one path in failingAlias and makes a real copy for other origins, so a
        // test can have one target fail in the middle of a selection.
        commands.createAliasCopy = [this](const fs::path& origin) -> Result<fs::path> {
            if (origin == failingAlias) return Error{EACCES, "Permission denied"};
            auto copy = createAliasCopy(origin);
            if (!copy) return copy.error();
            return copy.value().url;
        };
        BrowserUndoServices sync;
        sync.recordResetTombstone = [this](const fs::path& url) {
            // The sidecars must already be gone when the tombstone is written.
            tombstones.push_back({url, fs::exists(folder / (url.stem().string() + ".xmp"))});
        };
        sync.isInsideSharedMirror = [](const fs::path&) { return false; };
        commands.sync = sync;

        observer = center.addObserver("XMPMetadataReset", nullptr,
                                      [this](const platform::Notification& note) { resetNotes.push_back(note); });
        // The view is attached before the update, and the drain runs what was posted to the main
        // queue. After that view->items() holds the listed photos and the folder, which gridItem()
        // depends on.
        coordinator = SkiaGridCoordinator::make(representable(), services);
        view->setFrameSize(1000, 400, false);
        coordinator->attachView(view);
        coordinator->update(representable());
        MainQueue::drain();
    }
    void TearDown() override {
        center.removeObserver(observer);
        // The hook's lambda captures this fixture, so it must not stay set once the fixture is
        // gone.
        SidecarUndoHook::setBeginTransaction({});
    }

    // Builds the list afresh from "images", so a test that changes that field passes the change on
    // with its next update. The folder "Sub" is listed last whether or not it exists on disk. The
    // thumbnail size is fixed at 200 and its setter ignores what it is given.
    SkiaGridRepresentable representable() {
        SkiaGridRepresentable r;
        for (const auto& image : images) r.items.push_back(BrowserItem::image(ImageFile(image, Date{})));
        r.items.push_back(BrowserItem::folder(folder / "Sub"));
        r.thumbnailSize = {[] { return 200.0; }, [](double) {}};
        return r;
    }
    // Runs the file queue's work and what it posted back to the main queue.
    void finish() {
        // The queue is serial, so this empty block runs after the work queued before it. Draining
        // first would miss what that work posts to the main queue.
        queue->sync([] {});
        MainQueue::drain();
    }
    // The logger is shared by the whole process and may hold entries from other tests. Take
    // operationCount() before the command and pass it here to get what was added since. Both
    // functions drain the main queue first, so that entries still waiting there are counted.
    std::vector<XMPOperation> operationsSince(std::size_t before) {
        MainQueue::drain();
        const auto& all = XMPOperationsLogger::shared().operations().get();
        return std::vector<XMPOperation>(all.begin() + long(before), all.end());
    }
    static std::size_t operationCount() {
        MainQueue::drain();
        return XMPOperationsLogger::shared().operations().get().size();
    }
    // Finds an item by its exact path and gives nullptr when the view doesn't list it.
    GridItemRef gridItem(const fs::path& path) const {
        for (const auto& item : view->items())
            if (item->url() == path) return item;
        return nullptr;
    }

    test::ManualClockScope clock;
    test::TempDir temp;
    fs::path folder = temp.path() / "Photos";
    std::vector<fs::path> images;
    // Has to be serial: finish() relies on its empty block running after the queued file work.
    platform::QueuePtr queue = platform::DispatchQueue::serial("test.grid.files", platform::QoS::userInitiated);
    platform::NotificationCenter center;
    platform::ObserverToken observer;
    std::shared_ptr<GridViewCore> view = GridViewCore::create(test::ampleOptions());
    std::shared_ptr<SkiaGridCoordinator> coordinator;
    std::vector<std::shared_ptr<test::RecordingTransaction>> transactions;

    std::set<fs::path> offline;
    std::optional<fs::path> selectedImage, selectedFolder;
    std::vector<fs::path> multi, targets;
    std::vector<GridAlert> alerts;
    std::vector<GridRenamePrompt> prompts;
    std::vector<std::string> guarded;
    std::optional<std::string> typedName;
    std::optional<fs::path> openInEditor;
    fs::path failingAlias;
    int alertAnswer = 0;
    bool scopeValid = true;
    bool readOnly = false;
    int refreshes = 0, clears = 0, beeps = 0;
    struct Gesture {
        std::vector<fs::path> files;
        std::string action;
    };
    std::vector<Gesture> createdGestures;
    struct TrashGesture {
        std::vector<std::pair<fs::path, fs::path>> moved;
        std::string action;
    };
    std::vector<TrashGesture> trashGestures;
    struct Tombstone {
        fs::path url;
        bool sidecarStillThere;
    };
    std::vector<Tombstone> tombstones;
    std::vector<platform::Notification> resetNotes;
};

// MARK: rename

TEST_F(GridFileCommandsTest, TypedNamesAreSanitisedBeforeTheServiceSeesThem) {
    // Outer whitespace goes, while a slash, a colon or a zero byte becomes a hyphen. A lone slash
    // between spaces therefore still leaves a name, "-", but blanks alone leave nothing. The zero
    // byte case passes its length of 8 (3 + 1 + 4), since the string would otherwise end at "nul".
    const struct {
        std::string typed, expected;
    } cases[] = {
        {"trip/day:one", "trip-day-one"},
        {std::string("nul\0byte", 8), "nul-byte"},
        {"  \n spaced out \t\n", "spaced out"},
        {" / ", "-"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SkiaGridCoordinator::sanitizedRenameInput(c.typed), c.expected) << c.typed;
}

TEST_F(GridFileCommandsTest, RenameKeepsTheExtensionAndFollowsWithTheSelection) {
    multi = {images[0], images[1], images[2]};
    typedName = " trip/day:1 ";
    coordinator->rename(images[1]);

    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, "Rename File");
    EXPECT_EQ(prompts[0].informative, "Enter a new name. The \u201C.jpg\u201D extension is kept.");
    // The field is filled with the stem alone. The extension is added back afterwards, so "
    // trip/day:1 " ends up as "trip-day-1.jpg".
    EXPECT_EQ(prompts[0].text, "b");
    EXPECT_EQ(prompts[0].buttons, (std::vector<std::string>{"Rename", "Cancel"}));

    const fs::path renamed = folder / "trip-day-1.jpg";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(images[1]));
    EXPECT_EQ(selectedImage, renamed);
    // The new path takes the old one's place in the multi-selection, and the order of the others
    // is kept.
    EXPECT_EQ(multi, (std::vector<fs::path>{images[0], renamed, images[2]}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(GridFileCommandsTest, RenameRefusalsAlertExceptForAnUnchangedName) {
    typedName = "   ";
    coordinator->rename(images[0]);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Unable to Rename");
    EXPECT_EQ(alerts[0].informative, FileRenameError::emptyName().description());

    // SetUp has created c.jpg in the same folder, so the name with its kept extension is taken.
    typedName = "c";  // another file's name
    coordinator->rename(images[0]);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].informative, FileRenameError::destinationExists("c.jpg").description());

    typedName = "a";  // its own name: the sheet just closes
    coordinator->rename(images[0]);
    typedName.reset();  // "Cancel"
    coordinator->rename(images[0]);
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(fs::exists(images[0]));

    openInEditor = images[0];
    coordinator->rename(images[0]);
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2].message, "Close the editor first");
    EXPECT_EQ(alerts[2].informative, "\u201Ca.jpg\u201D is open in the RAW editor. Close its window and try again.");
    // The blank name, the taken name, the unchanged name and the cancelled sheet make four
    // prompts. The fifth rename is turned away before it asks for a name.
    EXPECT_EQ(prompts.size(), 4u);  // no sheet for the open image
}

// MARK: Trash

TEST_F(GridFileCommandsTest, TrashingMovesThePhotoWithItsSidecarsAsOneUndoableStep) {
    test::writeFile(folder / "e.xmp", "e's sidecar");
    test::writeFile(folder / "e.acr", "e's edits");
    test::writeFile(folder / "d.xmp", "d's sidecar");
    selectedImage = images[4];  // the last: the one before it follows
    coordinator->moveSelectionToTrash();
    finish();
    // The trash has the photo and sidecars under "files" and a record for each of them under
    // "info", named after the full file name, as in e.jpg.trashinfo.
    const fs::path trash = platform::Paths::applicationSupport() / "Trash";
    for (const char* name : {"e.jpg", "e.xmp", "e.acr"}) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
        const std::string info = test::readFile(trash / "info" / (std::string(name) + ".trashinfo"));
        // Searches for the fixed part of the record, up to the "=" of the deletion date, because
        // the date itself changes from run to run.
        EXPECT_NE(info.find("[Trash Info]\nPath=" + (folder / name).string() + "\nDeletionDate="), std::string::npos)
            << info;
    }
    // The neighbour's sidecar shares the folder but not the stem, so it has to stay.
    EXPECT_EQ(test::readFile(folder / "d.xmp"), "d's sidecar");
    ASSERT_EQ(trashGestures.size(), 1u);
    EXPECT_EQ(trashGestures[0].action, "Move to Trash");
    // The comparison includes the order: the photo first, then its .xmp, then its .acr. One
    // gesture holds the three moves, so a single undo can cover them.
    EXPECT_EQ(trashGestures[0].moved, (std::vector<std::pair<fs::path, fs::path>>{
                                          {images[4], trash / "files" / "e.jpg"},
                                          {folder / "e.xmp", trash / "files" / "e.xmp"},
                                          {folder / "e.acr", trash / "files" / "e.acr"}}));
    EXPECT_TRUE(alerts.empty()) << "a photo goes without a question";
    EXPECT_EQ(selectedImage, images[3]);
    EXPECT_EQ(refreshes, 1);

    images = {images[1]};  // the only image left in the folder's list
    // After the line above, index 0 is b.jpg. With no other image in the list there is nothing to
    // move on to, so the selection is cleared instead.
    selectedImage = images[0];
    coordinator->moveSelectionToTrash();
    finish();
    EXPECT_FALSE(selectedImage);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(trashGestures.size(), 2u);
}

TEST_F(GridFileCommandsTest, AFailedTrashAlertsAndLeavesTheSelectionAlone) {
    selectedImage = folder / "gone.jpg";
    images.push_back(*selectedImage);  // listed, but no longer on disk
    coordinator->moveSelectionToTrash();
    finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Unable to Move to Trash");
    // rfind with position 0 tests for a prefix. The rest of the message is the reason for the
    // failure, whose wording the test leaves open.
    EXPECT_EQ(alerts[0].informative.rfind("Could not move 'gone.jpg' to trash: ", 0), 0u) << alerts[0].informative;
    EXPECT_EQ(selectedImage, folder / "gone.jpg");
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(trashGestures.empty());
}

TEST_F(GridFileCommandsTest, AFolderGoesToTheTrashOnlyOnceTheUserSaysSo) {
    fs::create_directories(folder / "Sub");
    test::writeFile(folder / "Sub" / "f.jpg", "jpeg");
    selectedImage.reset();
    selectedFolder = folder / "Sub";
    alertAnswer = 1;  // Cancel
    coordinator->moveSelectionToTrash();
    finish();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Move \u201CSub\u201D to the Trash?");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Move to Trash", "Cancel"}));
    EXPECT_TRUE(fs::exists(folder / "Sub" / "f.jpg"));
    EXPECT_EQ(selectedFolder, folder / "Sub");
    EXPECT_TRUE(trashGestures.empty());

    // Index 0 is "Move to Trash". The earlier cancelled attempt has to leave the file, the folder
    // selection and the gesture list as they were, so the counts below belong to this second
    // attempt.
    alertAnswer = 0;
    coordinator->moveSelectionToTrash();
    finish();
    EXPECT_FALSE(fs::exists(folder / "Sub"));
    const fs::path trashed = platform::Paths::applicationSupport() / "Trash" / "files" / "Sub";
    EXPECT_TRUE(fs::exists(trashed / "f.jpg"));
    ASSERT_EQ(trashGestures.size(), 1u);
    // The folder moves as a whole: one pair for the folder itself and none for the photo inside
    // it.
    EXPECT_EQ(trashGestures[0].moved, (std::vector<std::pair<fs::path, fs::path>>{{folder / "Sub", trashed}}));
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(refreshes, 1);
}

// A disk that goes and comes back while its folder stays open: the rescans list the same
// photos, and their cells take the red offline mark and lose it again.
TEST_F(GridFileCommandsTest, OfflineMarksFollowTheDisk) {
    // The order matters: the update starts the look at the files, the sync waits for the facts
    // queue, and the drain lets the results reach the items on the main queue.
    const auto rescan = [this] {
        coordinator->update(representable());
        SkiaGridCoordinator::fileFactsQueue()->sync([] {});
        MainQueue::drain();
    };
    rescan();
    ASSERT_FALSE(gridItem(images[0])->isOriginalMissing);
    offline = {images[0], images[1]};
    rescan();
    EXPECT_TRUE(gridItem(images[0])->isOriginalMissing);
    EXPECT_TRUE(gridItem(images[1])->isPreviewSource);
    EXPECT_FALSE(gridItem(images[2])->isOriginalMissing);
    offline.clear();
    rescan();
    // Items are looked up again after the rescan, so the check holds whether the grid keeps its
    // item objects or replaces them. Both flags have to be cleared, not just the missing mark.
    for (const fs::path& image : {images[0], images[1]}) {
        EXPECT_FALSE(gridItem(image)->isOriginalMissing) << image;
        EXPECT_FALSE(gridItem(image)->isPreviewSource) << image;
    }
}

// MARK: Duplicate (Alias)

TEST_F(GridFileCommandsTest, DuplicateMakesWhatItCanAndRegistersOneUndoGesture) {
    test::writeFile(folder / "a.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    targets = {images[0], images[1]};
    // The second target fails, which must not undo or hide the copy made for the first.
    failingAlias = images[1];
    const std::size_t before = operationCount();
    const auto lines = test::bufferedLogLines([&] {
        coordinator->duplicateAsAlias();
        finish();
    });

    const fs::path alias = folder / "a copy.jpg";
    EXPECT_TRUE(fs::exists(alias));
    EXPECT_FALSE(fs::exists(folder / "b copy.jpg"));
    EXPECT_EQ(test::readFile(folder / "a copy.xmp"), "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    ASSERT_EQ(createdGestures.size(), 1u);
    // The copied sidecar is on disk but not in the gesture, which lists just the new photo.
    EXPECT_EQ(createdGestures[0].files, std::vector<fs::path>{alias});
    EXPECT_EQ(createdGestures[0].action, "Duplicate");
    // One failure line, for the failed target only (the capture may see a line twice).
    std::set<std::string> failures;
    for (const auto& line : lines)
        if (line.find("duplicate failed for") != std::string::npos) failures.insert(line);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.begin()->find("\u26A0\uFE0F duplicate failed for b.jpg: Permission denied"), std::string::npos);

    const auto logged = operationsSince(before);
    // There is an entry for each target, including the one that failed, and the details give the
    // size of the selection, not the number of copies made.
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& op : logged) {
        EXPECT_EQ(op.operation, "DUPLICATE_ALIAS");
        EXPECT_EQ(op.details, "selection of 2");
    }
}

TEST_F(GridFileCommandsTest, DuplicateOnAChangedFolderOrWithoutTargetsDoesNothing) {
    const std::size_t before = operationCount();
    // There are no targets yet, so this call beeps. The next one has a target but an invalid
    // command scope, and it has to stop before a copy, a gesture or a log entry is made.
    coordinator->duplicateAsAlias();
    EXPECT_EQ(beeps, 1);
    targets = {images[0]};
    scopeValid = false;
    coordinator->duplicateAsAlias();
    finish();
    EXPECT_TRUE(operationsSince(before).empty());
    EXPECT_FALSE(fs::exists(folder / "a copy.jpg"));
    EXPECT_TRUE(createdGestures.empty());
}

// MARK: Reset XMP Metadata

TEST_F(GridFileCommandsTest, ResettingOneImageDeletesBothSidecarsWithoutAsking) {
    test::writeFile(folder / "a.xmp", "xmp");
    test::writeFile(folder / "a.acr", "acr");
    test::writeFile(folder / "b.xmp", "other");
    targets = {images[0]};
    const std::size_t before = operationCount();
    // No finish() follows: the reset deletes the sidecars and posts its notification before it
    // returns, unlike the trash and duplicate commands.
    coordinator->resetXMPMetadata();

    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(fs::exists(folder / "a.xmp"));
    EXPECT_FALSE(fs::exists(folder / "a.acr"));
    EXPECT_TRUE(fs::exists(folder / "b.xmp"));
    ASSERT_EQ(resetNotes.size(), 1u);
    EXPECT_EQ(*resetNotes[0].userInfo.at("imageURL").asString(), images[0].string());
    const auto logged = operationsSince(before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].operation, "RESET_XMP");
    EXPECT_EQ(logged[0].fileName, "a.jpg");
    EXPECT_EQ(logged[0].details, "");
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_FALSE(tombstones[0].sidecarStillThere);
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0]->name, "Reset XMP Metadata");
    // The transaction records the photo's path, not the paths of the two sidecars that were
    // deleted.
    EXPECT_EQ(transactions[0]->recorded(), std::vector<fs::path>{images[0]});
    EXPECT_EQ(transactions[0]->finishes(), 1);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(GridFileCommandsTest, ResettingDeletesASidecarWhoseExtensionIsInCapitals) {
    // Cameras and card readers write IMG_1.XMP; the lookup reads it, so a reset must take it.
    test::writeFile(folder / "a.XMP", "xmp");
    test::writeFile(folder / "a.ACR", "acr");
    targets = {images[0]};
    coordinator->resetXMPMetadata();

    EXPECT_FALSE(fs::exists(folder / "a.XMP"));
    EXPECT_FALSE(fs::exists(folder / "a.ACR"));
    // Asks the lookup itself as well as the disk, since a sidecar it could still find would go on
    // being shown.
    EXPECT_FALSE(XMPSidecarManager().sidecarURL(images[0]).has_value());
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_FALSE(tombstones[0].sidecarStillThere);
}

// A reset leaves the photo showing none of what it showed: both of its sidecars when it has
// one under its stem and one under its full name, and, for a photo that shows a stem sidecar
// no photo of the stem owns, an empty one of its own in front of it (the other photo of the
// stem still shows that one).
TEST_F(GridFileCommandsTest, AResetLeavesThePhotoShowingNothingOfWhatItShowed) {
    const auto sidecarWithRating = [](int rating) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
               std::to_string(rating) + "\"/></rdf:RDF></x:xmpmeta>";
    };
    const auto shownRating = [](const fs::path& image) {
        // The test changes sidecars on disk between calls, so a cached result could give the
        // rating from before the change.
        XMPSidecarManager::clearCaches();
        const std::optional<XMPMetadata> xmp = XMPSidecarManager().metadata(image);
        return xmp && xmp->basic ? xmp->basic->rating : std::nullopt;
    };
    test::writeFile(folder / "a.xmp", sidecarWithRating(2));
    test::writeFile(folder / "a.jpg.xmp", sidecarWithRating(3));
    const fs::path tif = folder / "b.tif";
    test::writeFile(tif, "tiff");
    const std::string shared = sidecarWithRating(4);
    test::writeFile(folder / "b.xmp", shared);
    // With both sidecars present the one under the stem wins, so 2 is shown and not 3. Deleting
    // just that one would bring the 3 into view, which is why the reset has to take both.
    ASSERT_EQ(shownRating(images[0]), 2);
    ASSERT_EQ(shownRating(tif), 4);

    // Nothing in b.xmp says which photo it belongs to, so b.jpg and b.tif both show its 4.
    // Deleting it would change b.jpg too. The reset therefore leaves the file alone and puts an
    // empty b.tif.xmp in front of it for the one photo.
    targets = {images[0], tif};
    alertAnswer = 0;
    coordinator->resetXMPMetadata();
    EXPECT_EQ(shownRating(images[0]), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "a.xmp"));
    EXPECT_FALSE(fs::exists(folder / "a.jpg.xmp"));
    EXPECT_EQ(shownRating(tif), std::nullopt);
    // What other tools read of the photo's own, empty sidecar: whose it is, and nothing else.
    const nlohmann::json own = test::exifToolReport(folder / "b.tif.xmp", folder);
    EXPECT_EQ(own.value("XMP-dc:Format", ""), "image/tiff");
    EXPECT_FALSE(own.contains("XMP-xmp:Rating"));
    EXPECT_EQ(shownRating(images[1]), 4);
    EXPECT_EQ(test::readFile(folder / "b.xmp"), shared);
    EXPECT_EQ(resetNotes.size(), 2u);
}

TEST_F(GridFileCommandsTest, ResettingSeveralImagesAsksFirst) {
    targets = images;
    for (const auto& image : images) test::writeFile(folder / (image.stem().string() + ".xmp"), "xmp");
    alertAnswer = 1;  // "Cancel"
    coordinator->resetXMPMetadata();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Reset the XMP metadata of 5 photos?");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Reset", "Cancel"}));
    EXPECT_TRUE(fs::exists(folder / "a.xmp"));
    // The question comes before the read-only check, so a cancelled reset doesn't reach the check
    // at all.
    EXPECT_TRUE(guarded.empty());

    alertAnswer = 0;
    const std::size_t before = operationCount();
    coordinator->resetXMPMetadata();
    // Five photos need one check, not five, and the cancelled attempt added none.
    EXPECT_EQ(guarded, std::vector<std::string>{"XMP reset"});
    const auto logged = operationsSince(before);
    ASSERT_EQ(logged.size(), 5u);
    for (const auto& op : logged) {
        EXPECT_EQ(op.operation, "RESET_XMP");
        EXPECT_EQ(op.details, "selection of 5");
    }
    for (const auto& image : images) EXPECT_FALSE(fs::exists(folder / (image.stem().string() + ".xmp")));
    EXPECT_EQ(resetNotes.size(), 5u);
}

TEST_F(GridFileCommandsTest, AReadOnlyShareStopsTheReset) {
    test::writeFile(folder / "a.xmp", "xmp");
    targets = {images[0]};
    readOnly = true;
    coordinator->resetXMPMetadata();
    EXPECT_TRUE(fs::exists(folder / "a.xmp"));
    EXPECT_TRUE(resetNotes.empty());
    EXPECT_EQ(refreshes, 0);
}

// MARK: XMP drop

// The Camera Raw packet a photo editor embedded in a real JPEG, as a sidecar file.
std::string lightroomPacket() {
    const std::string jpeg = test::readFile(test::fixturesDir() / "pillow-9.4.0" / "xmp_test.jpg");
    const auto start = jpeg.find("<x:xmpmeta");
    const auto end = jpeg.find("</x:xmpmeta>");
    if (start == std::string::npos || end == std::string::npos) return {};
    // The 12 is the length of the closing tag, so the packet includes it. When either tag is
    // missing the function returns an empty string, which the caller has to check.
    return jpeg.substr(start, end + 12 - start);
}

TEST_F(GridFileCommandsTest, ADroppedCameraRawSidecarDevelopsTheTargetAndRefreshesAfterTheWrite) {
    const std::string packet = lightroomPacket();
    ASSERT_FALSE(packet.empty());
    const fs::path dropped = temp.path() / "IMG_0918.xmp";
    test::writeFile(dropped, packet);

    // The dropped file's name has no bearing on the result: the settings go to the sidecar of the
    // photo under the drop, here c.xmp for c.jpg.
    coordinator->dropXMPFile(dropped, gridItem(images[2]));
    EXPECT_EQ(refreshes, 0);  // not before the write
    finish();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(guarded, std::vector<std::string>{"develop"});

    const auto written = XMPParser().parseFile(folder / "c.xmp");
    ASSERT_TRUE(written && written->cameraRawSettings);
    const auto source = XMPParser().parse(packet);
    ASSERT_TRUE(source);
    // Compares the develop settings as JSON with sorted keys and not the file bytes, because the
    // written sidecar need not repeat the packet's layout or attribute order.
    EXPECT_EQ(RawDevelopClipboard::payloadFromXMP(*written).sortedJSONData(),
              RawDevelopClipboard::payloadFromXMP(*source).sortedJSONData());
    for (const char* other : {"a.xmp", "b.xmp", "d.xmp", "e.xmp"}) EXPECT_FALSE(fs::exists(folder / other)) << other;
    EXPECT_EQ(beeps, 0);
}

TEST_F(GridFileCommandsTest, DropsWithoutDevelopSettingsBeepAndWriteNothing) {
    const fs::path noSettings = test::fixturesDir() / "exiftool-12.57" / "XMP.xmp";  // a real sidecar, no crs
    const fs::path notText = temp.path() / "binary.acr";
    // The length is given because of the zero byte in third place: 4 leading bytes plus the 10 of
    // the tag make 14. The tag is there, but the bytes before it are not valid text.
    test::writeFile(notText, std::string("\xFF\xFE\x00\x01<x:xmpmeta", 14));
    // No file is written under this name, so the drop has to cope with one that can't be read.
    const fs::path missing = temp.path() / "missing.xmp";
    for (const auto& dropped : {noSettings, notText, missing}) {
        const int beepsBefore = beeps;
        const auto lines = test::bufferedLogLines([&] { coordinator->dropXMPFile(dropped, gridItem(images[0])); });
        finish();
        EXPECT_EQ(beeps, beepsBefore + 1) << dropped;
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("dropped XMP has no develop settings: " + dropped.filename().string()) != std::string::npos;
        });
        EXPECT_TRUE(logged) << dropped;
    }
    EXPECT_FALSE(fs::exists(folder / "a.xmp"));
    EXPECT_EQ(refreshes, 0);

    // A folder cell takes nothing, silently; a read-only share refuses before reading.
    coordinator->dropXMPFile(noSettings, gridItem(folder / "Sub"));
    readOnly = true;
    coordinator->dropXMPFile(notText, gridItem(images[0]));
    // Still the three beeps from the loop. The file without settings and the binary one each
    // beeped there, so an unchanged count shows that neither was handled this time.
    EXPECT_EQ(beeps, 3);
}

}  // namespace
}  // namespace vt
