// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoTransaction.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

using platform::MainQueue;

// Checks what a gesture records, not how it is taken back: its steps, the state of each sidecar
// before and after, and what reaches the undo stack. A sidecar's state is recorded or announced
// first, then the file is written, and a drain of the main queue lets the gesture close before
// live() is read. Writes outside a named gesture gather in an implicit one called "Change". Other
// tests register gestures directly to check the limits of the live list, the undo stack and the
// keep set.
class BrowserUndoRecording : public test::UndoFixture {};

// A packet without a rating, so that setting one has to change the bytes.
const std::string kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>\n";

TEST_F(BrowserUndoRecording, SetRatingOnThreePhotosIsOneGestureOverTheirSidecars) {
    XMPRatingService rating;
    std::vector<fs::path> images;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        images.push_back(image(name));
        test::writeFile(sidecarOf(images.back()), kPacket);
    }
    SidecarUndoHook::perform("Set Rating", [&] {
        for (const fs::path& photo : images) ASSERT_TRUE(rating.setRating(4, photo));
        // A second write of the same sidecar keeps the state from before the first.
        ASSERT_TRUE(rating.setRating(5, images[0]));
    });
    MainQueue::drain();

    EXPECT_EQ(manager->undoCount(), 1u);
    EXPECT_EQ(manager->undoMenuItemTitle(), "Undo Set Rating");
    EXPECT_EQ(manager->levelsOfUndo(), 25);
    const std::vector<UndoGesture> live = undo->live();
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(live[0].steps.size(), 3u);  // the .acr twins neither existed nor appeared
    for (std::size_t i = 0; i < 3; ++i) {
        const SidecarStep& step = live[0].steps[i];
        EXPECT_EQ(step.imageURL, images[i]);
        EXPECT_EQ(step.sidecarURL, sidecarOf(images[i]));
        // For the first photo this still is the packet, although it was written twice; its target
        // holds the second write, with rating 5.
        EXPECT_EQ(step.expected.blob, platform::SHA256::hexHash(kPacket));
        EXPECT_EQ(step.target.blob, test::digestOf(sidecarOf(images[i])));
    }
    EXPECT_EQ(rating.rating(images[0]), 5);
}

TEST_F(BrowserUndoRecording, CommitRegistersOnceAndOnlyWhatChanged) {
    const fs::path a = image("a.jpg");
    const fs::path b = image("b.jpg");
    test::writeFile(sidecarOf(a), "same");
    // A rewrite with the same bytes is no change, whatever its date.
    auto transaction = undo->beginTransaction("Set Color Label");
    // Takes the state before the write. The same four bytes follow, so the two states agree and
    // finish() registers nothing.
    transaction->record(a);
    test::writeFile(sidecarOf(a), "same");
    transaction->finish();
    MainQueue::drain();
    EXPECT_EQ(manager->undoCount(), 0u);

    // A sidecar that appears: its expected state is the absent one.
    transaction = undo->beginTransaction("Set Color Label");
    transaction->record(b);
    test::writeFile(sidecarOf(b), "new");
    transaction->finish();
    // A second finish() must do nothing; the undo count of 1 below would otherwise be 2.
    transaction->finish();
    MainQueue::drain();
    ASSERT_EQ(manager->undoCount(), 1u);
    const std::vector<UndoGesture> live = undo->live();
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(live[0].steps.size(), 1u);
    // An absent sidecar has no blob and size 0. The target's size of 3 is the length of "new".
    EXPECT_FALSE(live[0].steps[0].expected.blob);
    EXPECT_EQ(live[0].steps[0].expected.size, 0);
    EXPECT_EQ(live[0].steps[0].target.size, 3);

    // An empty list of files must not leave an entry that would undo nothing.
    undo->registerCreatedFiles({}, "Duplicate");
    EXPECT_EQ(manager->undoCount(), 1u);
}

TEST_F(BrowserUndoRecording, WithoutAWindowTheGestureIsLoggedAndDropped) {
    // A null manager stands for having no window. The sidecar is still written; only the gesture
    // is lost.
    undo->setUndoManagerProvider([] { return std::shared_ptr<platform::UndoManager>(); });
    const fs::path a = image("a.jpg");
    const auto lines = test::bufferedLogLines([&] {
        SidecarUndoHook::perform("Rotate", [&] {
            SidecarUndoHook::willWriteSidecar(a);
            test::writeFile(sidecarOf(a), "turned");
        });
        MainQueue::drain();
    });
    EXPECT_EQ(test::linesWith(lines, "↩️ undo: «Rotate» not registered — no window to attach it to").size(),
              1u);
    EXPECT_TRUE(undo->live().empty());
    EXPECT_EQ(manager->undoCount(), 0u);
}

TEST_F(BrowserUndoRecording, WritesFromTwoThreadsBeforeOneMainTurnAreOneChange) {
    XMPRatingService rating;
    const fs::path a = image("a.jpg");
    const fs::path b = image("b.jpg");
    std::thread worker([&] { ASSERT_TRUE(rating.setRating(2, a)); });
    // Joined before the second rating, so the order of the steps is fixed: a first, then b. No
    // main-queue turn comes in between, which keeps both writes in one implicit gesture.
    worker.join();
    ASSERT_TRUE(rating.setRating(3, b));
    MainQueue::drain();

    std::vector<UndoGesture> live = undo->live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].actionName, "Change");
    ASSERT_EQ(live[0].steps.size(), 2u);
    EXPECT_EQ(live[0].steps[0].sidecarURL, sidecarOf(a));
    EXPECT_EQ(live[0].steps[1].sidecarURL, sidecarOf(b));
    EXPECT_EQ(manager->undoMenuItemTitle(), "Undo Change");

    // A write after the close opens the next implicit transaction.
    ASSERT_TRUE(rating.setRating(4, a));
    MainQueue::drain();
    live = undo->live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].actionName, "Change");
    // Only the new write of a.jpg is in it; the steps of the closed gesture are not carried over.
    EXPECT_EQ(live[1].steps.size(), 1u);
}

// The close on the main queue comes while a writer on another thread has announced its write
// but not yet made it: the gesture waits for the write and holds its bytes.
TEST_F(BrowserUndoRecording, ImplicitChangeClosesOnlyAfterTheWritesInFlight) {
    const fs::path a = image("a.jpg");
    test::writeFile(sidecarOf(a), "before");
    std::promise<void> announced, go;
    std::thread writer([&] {
        // Taken before the write is announced and held until it is made, so the closing gesture
        // cannot read the sidecar in between.
        const auto editing = XMPWriter::lockSidecar(a);
        SidecarUndoHook::willWriteSidecar(a);
        announced.set_value();
        go.get_future().wait();
        ASSERT_TRUE(XMPWriter::writeSidecarText("after the close", a));
    });
    announced.get_future().wait();
    MainQueue::runPending();  // the close of the implicit transaction
    // Given only after the close has been tried, so the write lands late on purpose. The target
    // checked below must still hold its bytes.
    go.set_value();
    writer.join();
    MainQueue::drain();

    const std::vector<UndoGesture> live = undo->live();
    ASSERT_EQ(live.size(), 1u);
    ASSERT_EQ(live[0].steps.size(), 1u);
    EXPECT_EQ(live[0].steps[0].expected.blob, platform::SHA256::hexHash("before"));
    EXPECT_EQ(live[0].steps[0].target.blob, platform::SHA256::hexHash("after the close"));
}

TEST_F(BrowserUndoRecording, LiveHoldsTheNewestFiftyAndTheKeepSetTheirBlobs) {
    for (int i = 0; i < 60; ++i) {
        UndoGesture gesture{"G" + std::to_string(i), {}, {}};
        SidecarState after;
        // Made-up blob names: no bytes are stored, since only the lists are checked here.
        after.blob = "after" + std::to_string(i);
        after.size = 1;
        gesture.steps.push_back(SidecarStep{photos / "x.jpg", photos / "x.xmp", after, SidecarState::absent()});
        undo->registerGesture(gesture);
    }
    const std::vector<UndoGesture> live = undo->live();
    ASSERT_EQ(live.size(), 50u);
    // 60 gestures less the 50 kept leaves G0 to G9 dropped, so G10 is the oldest.
    EXPECT_EQ(live.front().actionName, "G10");
    EXPECT_EQ(live.back().actionName, "G59");
    std::set<std::string> expected;
    for (int i = 10; i < 60; ++i) expected.insert("after" + std::to_string(i));
    // Each live gesture adds its one blob, and the absent state adds none, which makes 50 names.
    EXPECT_EQ(undo->keepSet(), expected);
    // The undo stack has its own, smaller limit of 25 levels, apart from the 50 of the live list.
    EXPECT_EQ(manager->undoCount(), 25u);
}

}  // namespace
}  // namespace vt
