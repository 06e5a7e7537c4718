// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's model: what the window shows while it opens a share, and the photo actions.
#include "SharedGalleryTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Publish/SharedGallery/SharedGalleryViewModel.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::PublishHarness;
using test::SharedGalleryWorld;
using SharedKind = SharedGalleryViewModel::State::Kind;

// Runs the viewer's model over the real service, with its three ways out to the desktop replaced
// by recorders: opened files, alerts and save panels. A test creates a model, loads it, starts
// photo actions and pumps the main queue until the state or the set of running downloads shows
// that the work is done. Photo actions need a loaded gallery, so most tests start from loaded. The
// recorders belong to the fixture, so a model must not call them after its test has ended.
class SharedGalleryViewModelTest : public ::testing::Test {
protected:
    std::shared_ptr<SharedGalleryViewModel> model(const std::string& url) {
        auto m = SharedGalleryViewModel::create(world.beaMetadata(url), *world.beaService);
        m->openFile = [this](const fs::path& file) {
            opened.push_back(file);
            return Status{};
        };
        // The dismissed callback is kept and not called, which leaves the alert open until a test
        // plays the click on OK.
        m->showAlert = [this](const std::string& message, const std::string& info, std::function<void()> dismissed) {
            alerts.push_back({message, info, std::move(dismissed)});
        };
        m->presentSavePanel = [this](const SharedPhoto& photo, const fs::path& copy) { savePanels.push_back({photo, copy}); };
        return m;
    }
    std::shared_ptr<SharedGalleryViewModel> loaded(const std::string& url) {
        auto m = model(url);
        m->load();
        // Waiting for the end of loading, not for loaded, lets a failure end the wait at once and
        // show its message below.
        PublishHarness::pumpUntil([&] { return m->state->kind != SharedKind::loading; });
        EXPECT_EQ(m->state->kind, SharedKind::loaded) << m->state->message;
        return m;
    }
    // The reference points into the model's own gallery, so it holds only while that model and its
    // loaded state stay. The first photo is returned after a recorded failure because a reference
    // has to refer to something.
    const SharedPhoto& photo(const SharedGalleryViewModel& m, const std::string& name) {
        for (const auto& p : m.state->gallery->photos)
            if (p.id.recordName == name) return p;
        ADD_FAILURE() << "no photo " << name;
        return m.state->gallery->photos.front();
    }
    // Waits until no photo is listed as downloading, then runs what is still queued. It doesn't
    // suit a failed fetch, where the ID stays listed until the alert is dismissed.
    static void settle(const SharedGalleryViewModel& m) {
        PublishHarness::pumpUntil([&] { return m.downloading->empty(); });
        platform::MainQueue::drain();
    }

    struct Alert {
        std::string message, info;
        std::function<void()> dismissed;
    };
    SharedGalleryWorld world;
    std::vector<fs::path> opened;
    std::vector<Alert> alerts;
    std::vector<std::pair<SharedPhoto, fs::path>> savePanels;
};

TEST_F(SharedGalleryViewModelTest, OpeningGoesThroughBothMessagesToTheGalleryInOrder) {
    auto m = model(world.handURL);
    EXPECT_EQ(m->state->message, "Opening the shared gallery…");
    EXPECT_EQ(m->ownerName, "anna Tester");
    std::vector<std::string> seen;
    auto subscription = m->state.subscribe([&](const SharedGalleryViewModel::State& s) {
        // Both waiting steps have the kind loading and differ only in their text, so the text is
        // recorded for them and a fixed word for the end state.
        seen.push_back(s.kind == SharedKind::loaded ? "loaded" : s.message);
    });
    m->load();
    PublishHarness::pumpUntil([&] { return m->state->kind == SharedKind::loaded; });
    // Comparing the whole list also catches a step that is skipped, repeated or out of order.
    EXPECT_EQ(seen, (std::vector<std::string>{"Opening the shared gallery…", "Loading photos…", "loaded"}));
    std::vector<std::int64_t> orders;
    for (const auto& p : m->state->gallery->photos) orders.push_back(p.sortOrder);
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 0, 2}));
    EXPECT_EQ(SharedGalleryViewModel::countText(m->state->gallery->photos.size()), "3 photos");
    EXPECT_EQ(m->scope, cloud::DatabaseScope::sharedScope);
    EXPECT_EQ(m->zoneID->zoneName, "VTGallery-hand");
}

TEST_F(SharedGalleryViewModelTest, AFailedReadShowsTheTextAndTryAgainStartsOver) {
    auto m = model(world.emptyURL);
    std::vector<std::string> lines = test::bufferedLogLines([&] {
        m->load();
        PublishHarness::pumpUntil([&] { return m->state->kind == SharedKind::failed; });
    });
    // With the hint paragraph when this process talks to the development environment.
    EXPECT_EQ(m->state->message, SharedGalleryService::acceptanceFailureText(SharedGalleryError::noGalleryInZone));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("⚠️ SHARE: opening failed — This gallery isn't available any more") != std::string::npos;
    }));
    m->load();
    // Nothing has been pumped since load, so the state must go back to loading within the call
    // itself; otherwise the old failure would stay on screen.
    EXPECT_EQ(m->state->kind, SharedKind::loading);
    EXPECT_EQ(m->state->message, "Opening the shared gallery…");
    // Lets the second attempt finish before the test ends.
    PublishHarness::pumpUntil([&] { return m->state->kind != SharedKind::loading; });
}

TEST_F(SharedGalleryViewModelTest, TwoQuickOpensDownloadOnceAndSaveWaitsForNothingMeanwhile) {
    auto m = loaded(world.handURL);
    const SharedPhoto& a = photo(*m, "p-a");
    m->open(a);
    m->open(a);
    m->save(a);
    // No queue has been pumped yet, so the first download is still pending. The second open and
    // the save found p-a in this set and were dropped, not queued, which is why one file is opened
    // below and no save panel appears.
    EXPECT_EQ(m->downloading->count("p-a"), 1u);
    settle(*m);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], world.beaService->downloadFolder() / "VTShared-p-a-a.jpg");
    EXPECT_TRUE(savePanels.empty());
    EXPECT_TRUE(alerts.empty());

    // With p-a no longer in the set, the same save now goes through.
    m->save(a);
    settle(*m);
    ASSERT_EQ(savePanels.size(), 1u);
    EXPECT_EQ(savePanels[0].first.filename, "a.jpg");
}

TEST_F(SharedGalleryViewModelTest, OnlyImagesReachTheDesktopAndUnderTheirTypesExtension) {
    auto m = loaded(world.handURL);
    // PNG bytes without a name of their own: handed over as .png.
    m->open(photo(*m, "p-c"));
    settle(*m);
    ASSERT_EQ(opened.size(), 1u);
    // The photo has no filename and the fixture file is named .jpg, so the extension can only come
    // from the PNG bytes themselves.
    EXPECT_EQ(opened[0].extension(), ".png");
    EXPECT_EQ(opened[0].parent_path(), world.beaService->downloadFolder());

    // A text file named ".bashrc" is never handed over; saving it still works.
    m->open(photo(*m, "p-b"));
    settle(*m);
    // The count stays at the one file opened before, so the text file never reached openFile.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(alerts.size(), 1u);
    // The alert quotes the name as the peer sent it, not the cleaned file name.
    EXPECT_EQ(alerts[0].message, "Couldn't download “../../.bashrc”");
    m->save(photo(*m, "p-b"));
    settle(*m);
    ASSERT_EQ(savePanels.size(), 1u);
    test::TempDir chosen;
    // The chosen file already has content, so the copy has to replace it; none of "older" may
    // remain.
    test::writeFile(chosen / "mine.txt", "older");
    SharedGalleryViewModel::saveCopy(savePanels[0].second, chosen / "mine.txt", "../../.bashrc");
    EXPECT_EQ(test::readFile(chosen / "mine.txt"), "alias ls='rm -rf ~'\n");
}

TEST_F(SharedGalleryViewModelTest, AFailedDownloadAlertsAndKeepsTheSpinnerUntilOK) {
    auto m = loaded(world.handURL);
    world.beaFaults->inject(cloud::FaultInjectingBackend::Operation::fetchRecords, {4, "The network is down.", std::nullopt});
    m->open(photo(*m, "p-a"));
    // Waits for the alert and not with settle, because the download stays listed until OK.
    PublishHarness::pumpUntil([&] { return !alerts.empty(); });
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Couldn't download “a.jpg”");
    EXPECT_EQ(alerts[0].info, "The network is down.");
    platform::MainQueue::drain();
    // Checked after a drain, so that no queued job has cleared the entry behind the open alert.
    EXPECT_EQ(m->downloading->count("p-a"), 1u);
    alerts[0].dismissed();
    EXPECT_TRUE(m->downloading->empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(SharedGalleryViewModelTest, AModelThatWentAwayIsLeftAlone) {
    auto m = model(world.handURL);
    m->load();
    // Only a weak pointer stays behind while the acceptance is under way. It must expire, so the
    // pending answer may not keep the model alive.
    std::weak_ptr<SharedGalleryViewModel> weak = m;
    m.reset();
    platform::MainQueue::drain();
    EXPECT_TRUE(weak.expired());
    // Gives late answers many chances to arrive, and each must cope with the model being gone.
    for (int i = 0; i < 50; ++i) platform::MainQueue::drain();
}

TEST(SharedGalleryViewModelTexts, CountAndWindowTitle) {
    EXPECT_EQ(SharedGalleryViewModel::countText(0), "0 photos");
    EXPECT_EQ(SharedGalleryViewModel::countText(1), "1 photo");
    EXPECT_EQ(SharedGalleryViewModel::countText(500), "500 photos");
    cloud::ShareMetadata metadata;
    // The title falls back step by step: the share's title, then the owner's name from the parts
    // that are set, then a fixed text. The checks below fill the fields from the weakest to the
    // strongest.
    EXPECT_EQ(SharedGalleryViewModel::windowTitle(metadata), "Shared Gallery");
    metadata.ownerIdentity.familyName = "Rossi";
    EXPECT_EQ(SharedGalleryViewModel::windowTitle(metadata), "Shared by Rossi");
    metadata.ownerIdentity.givenName = "Anna";
    EXPECT_EQ(SharedGalleryViewModel::windowTitle(metadata), "Shared by Anna Rossi");
    metadata.share.title = "Trip";
    EXPECT_EQ(SharedGalleryViewModel::windowTitle(metadata), "Trip");
}

}  // namespace
}  // namespace vt
