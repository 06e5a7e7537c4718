// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePublishService.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/WebPublishActivity.h"
#include "Publish/Window/PublishViewModel.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using State = PublishViewModel::State;
using Kind = PublishViewModel::State::Kind;
using test::FakePublishService;

// Builds made-up paths without touching the disk: photos(3) gives /photos/Trip/IMG_0.CR3 to
// /photos/Trip/IMG_2.CR3. The same arguments give equal paths on each call, so a test can call it
// again to name the same photos.
std::vector<std::filesystem::path> photos(std::size_t count, const std::string& folder = "/photos/Trip") {
    std::vector<std::filesystem::path> urls;
    for (std::size_t i = 0; i < count; ++i) urls.emplace_back(folder + "/IMG_" + std::to_string(i) + ".CR3");
    return urls;
}

// The model talks to a fake service, and its side effects land in members the tests can read:
// clipboard texts, log lines, the gallery store and the upload activity. Nothing answers by
// itself. A test plays the service by calling answerAccount, progress and complete in the order it
// wants, and checks the model between those calls.
class PublishViewModelTest : public ::testing::Test {
protected:
    // Leaves the account unchecked, so the model is still in the checking state when a test gets
    // it.
    std::shared_ptr<PublishViewModel> make(std::vector<std::filesystem::path> urls,
                                           PublishDestination destination = PublishDestination::publicWeb) {
        PublishViewModel::Environment environment;
        // Both callbacks append, so a test can tell one copy or log line from two, and an empty
        // vector proves that none happened.
        environment.copyToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        environment.log = [this](const std::string& line) { logLines.push_back(line); };
        // The environment takes plain addresses of fixture members. The fixture therefore has to
        // outlive the model, and a test that drops the model can still read what was written.
        environment.store = &store;
        environment.activity = &activity;
        return PublishViewModel::create(std::move(urls), std::nullopt, destination, service, environment);
    }
    // A model past its account check.
    std::shared_ptr<PublishViewModel> makeReady(std::vector<std::filesystem::path> urls,
                                                PublishDestination destination = PublishDestination::publicWeb) {
        auto model = make(std::move(urls), destination);
        // The check has to come first, because it creates the request that answerAccount replies
        // to. An empty answer means no error and moves the model to ready.
        model->checkAccount();
        service->answerAccount({});
        return model;
    }

    // The fixture keeps its own reference, so a test can still send answers after the model has
    // been released.
    std::shared_ptr<FakePublishService> service = std::make_shared<FakePublishService>();
    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    std::vector<std::string> pasteboard;
    std::vector<std::string> logLines;
};

TEST_F(PublishViewModelTest, CreationGivesOneWaitingItemPerPhotoAndChecksTheAccountOnce) {
    auto model = make(photos(3));
    EXPECT_EQ(model->state.get(), State::checking());
    EXPECT_EQ(model->linkAccess.get(), PublishLinkAccess::anyoneWithLink);
    ASSERT_EQ(model->items->size(), 3u);
    // Item equality covers the index, the path and the phase together. Index 2 is the last of the
    // three photos.
    EXPECT_EQ(model->items->at(2), (PublishViewModel::Item{2, "/photos/Trip/IMG_2.CR3", PublishPhase::waiting()}));
    EXPECT_EQ(model->title.get(), "Trip");

    model->checkAccount();
    model->checkAccount();  // still checking: asks again, the answer is applied once per call
    ASSERT_EQ(service->accountChecks.size(), 2u);
    service->answerAccount({});
    EXPECT_EQ(model->state.get(), State::ready());
    model->checkAccount();  // no longer checking
    // The count is still 2, which shows that the third call sent no request once the model was
    // ready.
    EXPECT_EQ(service->accountChecks.size(), 2u);
}

TEST_F(PublishViewModelTest, AnUnusableAccountBlocksAndBlockedHasNoWayOut) {
    auto model = make(photos(1));
    model->checkAccount();
    service->answerAccount(PublishError::notSignedIn());
    EXPECT_EQ(model->state.get(), State::blocked("Sign in to the cloud store to publish galleries."));
    model->checkAccount();
    // The second checkAccount sent nothing: a blocked model does not ask again, even if the user
    // has signed in meanwhile.
    EXPECT_EQ(service->accountChecks.size(), 1u);
}

TEST_F(PublishViewModelTest, AnAccountAnswerAfterTheModelIsGoneReachesNothing) {
    auto model = make(photos(1));
    model->checkAccount();
    // Drops the test's reference while the account request is still open, so the reply below
    // arrives with no model to apply it to.
    model.reset();
    service->answerAccount({});  // must not crash
    EXPECT_TRUE(logLines.empty());
}

TEST_F(PublishViewModelTest, DefaultTitles) {
    struct Case {
        std::vector<std::filesystem::path> urls;
        std::string title;
    };
    // Photos that share one folder take its name, compared after normalizing, so
    // /photos/./Trip//b.CR3 still counts as Trip. Different folders fall back to the first file's
    // name without its last extension: first.shot.jpg gives first.shot. Files directly under the
    // root share a folder that has no name, so /a.jpg gives a.
    const Case cases[] = {
        {{}, ""},
        {{"/photos/Trip/a.jpg", "/photos/Trip/b.CR3"}, "Trip"},
        {{"/photos/Trip/a.jpg", "/photos/./Trip//b.CR3"}, "Trip"},
        {{"/photos/Trip/first.shot.jpg", "/photos/Other/b.jpg"}, "first.shot"},
        {{"/a.jpg", "/b.jpg"}, "a"},
        {{"/x/single.NEF"}, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(PublishViewModel::defaultTitle(c.urls), c.title) << c.title;
}

TEST_F(PublishViewModelTest, PublicWebAlwaysSendsWebAndAnyoneWithLink) {
    auto model = makeReady(photos(2));
    // The access set here and the size passed below both differ from what a public web gallery
    // uses, so the checks fail if either value gets through.
    model->linkAccess.set(PublishLinkAccess::invitedOnly);
    model->title.set("  My album \n");
    model->publish(PublishSizeOption::original);
    ASSERT_EQ(service->publishes.size(), 1u);
    const auto& call = service->publishes[0];
    EXPECT_EQ(call.size, PublishSizeOption::web);
    EXPECT_EQ(call.linkAccess, PublishLinkAccess::anyoneWithLink);
    EXPECT_EQ(call.destination, PublishDestination::publicWeb);
    // Spaces and the line break are trimmed from both ends of the title that is sent, while the
    // inner space stays.
    EXPECT_EQ(call.title, "My album");
    EXPECT_EQ(model->title.get(), "  My album \n");  // what the user typed stays
    EXPECT_EQ(model->state.get(), State::publishing());
    EXPECT_EQ(activity.rows->size(), 2u);

    model->publish(PublishSizeOption::web);  // refused while publishing
    EXPECT_EQ(service->publishes.size(), 1u);
}

TEST_F(PublishViewModelTest, AnICloudShareSendsTheChosenSizeAndAccess) {
    // The destination is what differs from the public web test: here the size and the access reach
    // the service unchanged.
    auto model = makeReady(photos(2), PublishDestination::iCloudShare);
    model->linkAccess.set(PublishLinkAccess::invitedOnly);
    model->publish(PublishSizeOption::fullRes);
    ASSERT_EQ(service->publishes.size(), 1u);
    EXPECT_EQ(service->publishes[0].size, PublishSizeOption::fullRes);
    EXPECT_EQ(service->publishes[0].linkAccess, PublishLinkAccess::invitedOnly);
    EXPECT_TRUE(activity.rows->empty());  // no web upload rows for a share
}

TEST_F(PublishViewModelTest, ATitleOfSpacesIsReplacedByTheDefaultTitle) {
    auto model = makeReady(photos(1));
    model->title.set("   ");
    model->publish(PublishSizeOption::web);
    EXPECT_EQ(service->publishes.at(0).title, "Trip");
    // A blank title is also replaced in the model, unlike a title with stray spaces, which is
    // trimmed just for sending.
    EXPECT_EQ(model->title.get(), "Trip");
}

TEST_F(PublishViewModelTest, SuccessRecordsCopiesAndLogsTheLink) {
    auto model = makeReady(photos(3));
    model->publish(PublishSizeOption::web);
    // The index is the photo's position in the list given to the model. One progress call updates
    // both the model's item and the matching activity row.
    service->progress(0, PublishPhase::uploading(0.5));
    EXPECT_EQ(model->items->at(0).phase, PublishPhase::uploading(0.5));
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::uploading(0.5));
    service->progress(7, PublishPhase::done());  // beyond the last photo: ignored
    for (std::size_t i = 0; i < 3; ++i) service->progress(i, PublishPhase::done());
    EXPECT_EQ(model->uploadedCount(), 3u);

    const auto entry = test::sampleGalleryEntry();
    service->complete(entry);
    EXPECT_EQ(model->state.get(), State::done(entry));
    EXPECT_EQ(model->doneEntry(), entry);
    // Comparing the whole vector also proves that the link was copied exactly once.
    EXPECT_EQ(pasteboard, std::vector<std::string>{entry.link});
    EXPECT_TRUE(model->linkWasCopied.get());
    ASSERT_EQ(store.entries->size(), 1u);
    EXPECT_EQ(store.entries->at(0), entry);
    EXPECT_EQ(logLines, std::vector<std::string>{"🔗 PUBLISH: link on the clipboard — " + entry.link});
    // Finishing the run has to clear the uploading paths too, or the photos would still count as
    // being uploaded.
    EXPECT_TRUE(activity.uploadingPaths->empty());

    model->publish(PublishSizeOption::web);  // the model accepts it; the sheet never offers it
    // A new run clears the copied flag, so it does not describe the link of the run before.
    EXPECT_EQ(model->linkWasCopied.get(), false);
}

TEST_F(PublishViewModelTest, ACancelKeepsFinishedRowsAndReturnsToReady) {
    auto model = makeReady(photos(5));
    model->publish(PublishSizeOption::web);
    service->progress(0, PublishPhase::done());
    service->progress(1, PublishPhase::done());
    service->progress(2, PublishPhase::failed("too big"));
    service->progress(3, PublishPhase::uploading(0.3));
    service->progress(4, PublishPhase::exporting());
    // A cancel arrives through the same completion as an error, but it leads back to ready and not
    // to failed.
    service->complete(PublishError::cancelled());
    EXPECT_EQ(model->state.get(), State::ready());
    // Finished phases, done and failed, are kept. Phases in the middle of work go back to waiting:
    // uploading at 0.3 for photo 3 and exporting for photo 4.
    const PublishPhase expected[] = {PublishPhase::done(), PublishPhase::done(), PublishPhase::failed("too big"),
                                     PublishPhase::waiting(), PublishPhase::waiting()};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(model->items->at(i).phase, expected[i]) << i;
    EXPECT_TRUE(pasteboard.empty());
    EXPECT_TRUE(store.entries->empty());
}

TEST_F(PublishViewModelTest, OtherFailuresCarryTheNetworkFlagAndRetryStartsOver) {
    auto model = makeReady(photos(2));
    model->publish(PublishSizeOption::web);
    service->progress(0, PublishPhase::done());
    service->complete(PublishError::network());
    EXPECT_EQ(model->state->kind, Kind::failed);
    EXPECT_TRUE(model->state->network);
    // The model's item and the activity row differ on purpose after a failure: the item stays
    // done, while the row for the same photo turns to failed.
    EXPECT_EQ(model->items->at(0).phase, PublishPhase::done());  // left as progress put it
    // The run was rolled back: the publish-queue tab shows no photo of it as online.
    for (const auto& row : activity.rows.get())
        EXPECT_EQ(row.phase, PublishPhase::failed(PublishError::network().errorDescription()));

    // A failed model accepts publish again without a new account check, and the item that was done
    // starts over as waiting.
    model->publish(PublishSizeOption::web);
    EXPECT_EQ(model->state.get(), State::publishing());
    EXPECT_EQ(model->items->at(0).phase, PublishPhase::waiting());
    service->complete(PublishError::underlying("Another publish is running."));
    // An underlying error shows its own text, and its network flag is false.
    EXPECT_EQ(model->state.get(), State::failed("Another publish is running.", false));
}

// The rows of an earlier web batch tell that batch's outcome: a failed share of the same
// photos does not mark them failed.
TEST_F(PublishViewModelTest, AFailedShareLeavesTheRowsOfAnEarlierWebBatch) {
    // Plays a complete earlier web batch by hand: begin adds the row, update marks it done, and
    // end closes the batch but leaves the row in place.
    activity.begin(photos(1));
    activity.update(photos(1)[0], PublishPhase::done());
    activity.end(photos(1));
    auto model = makeReady(photos(1), PublishDestination::iCloudShare);
    // Passing the web size does not make this a web batch. The destination decides whether the
    // activity rows are touched.
    model->publish(PublishSizeOption::web);
    service->complete(PublishError::network());
    ASSERT_EQ(activity.rows->size(), 1u);
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::done());
}

TEST_F(PublishViewModelTest, NothingToPublishDoesNothing) {
    // The account check still succeeds with an empty list, so it is the missing photos that stop
    // the publish, and the state stays ready.
    auto model = makeReady({});
    model->publish(PublishSizeOption::web);
    EXPECT_TRUE(service->publishes.empty());
    EXPECT_EQ(model->state.get(), State::ready());
}

// The window closed while the last records were saving, too late for the cancel: the gallery
// is online, so it must be in the list, where it can be unpublished.
TEST_F(PublishViewModelTest, AGalleryOnlineAfterTheModelIsGoneIsStillListed) {
    auto model = makeReady(photos(2));
    model->publish(PublishSizeOption::web);
    EXPECT_EQ(activity.uploadingPaths->size(), 2u);
    // Two uploads are open at this point. From here on the progress and the completion have to
    // work without the model.
    model.reset();
    service->progress(0, PublishPhase::done());
    const auto entry = test::sampleGalleryEntry();
    service->complete(entry);
    EXPECT_TRUE(activity.uploadingPaths->empty());
    ASSERT_EQ(store.entries->size(), 1u);
    EXPECT_EQ(store.entries->at(0), entry);
    // The clipboard is left alone once the window is gone. The store, the activity and the log
    // still receive the result.
    EXPECT_TRUE(pasteboard.empty());
    EXPECT_EQ(logLines, std::vector<std::string>{"🔗 PUBLISH: window closed, gallery \u201C" + entry.title +
                                                 "\u201D online and in the list — " + entry.link});
}

TEST_F(PublishViewModelTest, CopyLinkOnlyWhenDone) {
    auto model = makeReady(photos(1));
    // The model is ready but has no finished gallery, so there is no link to copy and the flag
    // stays false.
    model->copyLink();
    EXPECT_TRUE(pasteboard.empty());
    EXPECT_FALSE(model->linkWasCopied.get());
}

}  // namespace
}  // namespace vt
