// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Records the folder-model calls in order; favourites kept in a list of its own.
struct RecordingServices {
    // Read by mappedFolderURLs and extended by addMappedFolder, so a folder added by one open is
    // already a favourite at the next.
    std::vector<std::filesystem::path> favourites;
    std::vector<std::string> calls;

    // The lambdas hold this, so the recorder must outlive the delegate and any queued call; the
    // tests declare it first and drain the queue before they end.
    OpenLocationServices services() {
        OpenLocationServices s;
        s.mappedFolderURLs = [this] { return favourites; };
        s.addMappedFolder = [this](const auto& f) {
            favourites.push_back(f);
            // Only the last path component is logged, which keeps the expected strings independent
            // of the temporary directory.
            calls.push_back("add " + f.filename().string());
        };
        s.clearCatalogFilter = [this] { calls.push_back("clear"); };
        s.navigateTo = [this](const auto& f) { calls.push_back("open " + f.filename().string()); };
        s.revealImage = [this](const auto& f) { calls.push_back("reveal " + f.filename().string()); };
        return s;
    }
};

TEST(OpenLocation, FolderFileMissingPathAndOnlyFirstURL) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "trip");
    test::writeFile(dir / "trip" / "a.jpg", "x");
    RecordingServices recorder;
    AppDelegate delegate;
    delegate.openServices = recorder.services();
    int windowSteps = 0;
    // Counts opens separately from the folder calls, so an open that reaches no folder call still
    // leaves a trace.
    delegate.onCloseExtraVisibleWindows = [&] { ++windowSteps; };

    delegate.openURLs({dir / "trip", dir / "other"});
    // The folder-model calls are queued, after the favourite is added.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"add trip"}));
    platform::MainQueue::drain();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"add trip", "clear", "open trip"}));

    // Already a favourite: not added again. A file opens its folder and is revealed.
    recorder.calls.clear();
    EXPECT_TRUE(delegate.openFile((dir / "trip" / "a.jpg").string()));
    platform::MainQueue::drain();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"clear", "open trip", "reveal a.jpg"}));

    recorder.calls.clear();
    // A missing path still returns true, yet no folder call may follow, even after the drain.
    EXPECT_TRUE(delegate.openFile((dir / "missing").string()));
    delegate.openURLs({});
    platform::MainQueue::drain();
    EXPECT_TRUE(recorder.calls.empty());
    // The window steps run even for a path that does not exist.
    EXPECT_EQ(windowSteps, 3);
}

TEST(OpenLocation, FolderBecomesFavouriteOfTheSharedModelAndOpens) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "shoot");
    test::writeFile(dir / "shoot" / "b.jpg", "x");
    AppDelegate delegate;
    FolderManager& model = FolderManager::shared();
    // The shared model lives as long as the process and may already hold folders from other tests,
    // so the counts are compared with this starting size.
    const std::size_t before = model.folders().get().size();

    delegate.openLocation(dir / "shoot");
    platform::MainQueue::drain();
    // ASSERT rather than EXPECT, because back() on an empty list would be undefined behaviour.
    ASSERT_EQ(model.folders().get().size(), before + 1);
    EXPECT_EQ(model.folders().get().back().url, dir / "shoot");
    EXPECT_FALSE(model.folders().get().back().isPhoto);
    EXPECT_EQ(model.currentDirectory().get(), std::optional<std::filesystem::path>(dir / "shoot"));

    delegate.openLocation(dir / "shoot");
    platform::MainQueue::drain();
    EXPECT_EQ(model.folders().get().size(), before + 1);

    // Read after both folder opens, so the difference of exactly one belongs to opening the file
    // alone.
    const std::int64_t generation = SelectionManager::shared().revealGeneration();
    delegate.openLocation(dir / "shoot" / "b.jpg");
    platform::MainQueue::drain();
    EXPECT_EQ(SelectionManager::shared().revealGeneration(), generation + 1);
}

TEST(OpenLocation, AShareInvitationIsAcceptedNotOpened) {
    RecordingServices recorder;
    AppDelegate delegate;
    delegate.openServices = recorder.services();
    std::vector<std::string> accepted;
    delegate.acceptShareInvitation = [&](const std::string& url) { accepted.push_back(url); };
    const std::string url = "vantrel-share://s/0123456789abcdef0123456789abcdef#~development";
    EXPECT_TRUE(delegate.openFile(url));
    delegate.openURLs({url});
    platform::MainQueue::drain();
    // Both entry points must pass the invitation on once each and unchanged, including the part
    // after "#".
    EXPECT_EQ(accepted, (std::vector<std::string>{url, url}));
    // Checked after the drain, so it also rules out folder calls that were merely queued.
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace vt
