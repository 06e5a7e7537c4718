// SPDX-License-Identifier: GPL-3.0-or-later
// ⌘J, ⌘B and the single-photo link commands over a fake publishing service.
#include "FakePublishService.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Publish/QuickWeb/QuickWebPublish.h"
#include "Publish/WebPublishActivity.h"
#include "support/BufferedLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vt {
namespace {

using URL = std::filesystem::path;
using test::FakePublishService;

using test::anyLineContains;

// Runs the quick web publishing commands against a fake service whose progress and completions the
// test fires by hand, so a test can stop in the middle of a publication and look at the state. The
// fixture's callbacks note beeps, clipboard texts, opened links, questions and alerts in plain
// members, and the answer to a question is kept until the test gives it. Galleries that count as
// online are put into the store with this helper; the commands compare the selection with them to
// choose between publishing, opening, copying and withdrawing. The usual order is store contents,
// command, checks while in flight, completion, checks of the outcome.
PublishedGalleryEntry webGallery(const std::string& id, const std::string& title, const std::vector<URL>& photos,
                                 const std::vector<std::string>& assetIDs = {}) {
    PublishedGalleryEntry entry;
    entry.id = id;
    entry.title = title;
    entry.kind = PublishedGalleryKind::publicWeb;
    entry.link = "https://galleries.test/gallery/?g=" + id;
    entry.photoCount = static_cast<std::int64_t>(photos.size());
    std::vector<std::string> paths, names, ids;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        paths.push_back(photos[i].string());
        names.push_back(photos[i].filename().string());
        // Missing asset IDs are padded with empty strings so that one index means the same photo
        // in the three lists: three photos with one ID give that ID and two empty strings.
        ids.push_back(i < assetIDs.size() ? assetIDs[i] : "");
    }
    entry.sourcePaths = paths;
    entry.sourceNames = names;
    entry.sourceAssetIDs = ids;
    return entry;
}

class QuickWebPublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuickWebPublish::Environment environment;
        // The environment holds plain pointers to fixture members. They are declared before the
        // commands object, so the fixture lets go of that object before they are destroyed; keep
        // this order when adding members.
        environment.service = &service;
        environment.store = &store;
        environment.activity = &activity;
        // The map is read at the time of the call, so a test may give a photo its asset ID after
        // SetUp. A photo not in the map has none, which is a different case from an empty ID.
        environment.assetID = [this](const URL& url) -> std::optional<std::string> {
            auto it = assetIDs.find(url.string());
            if (it == assetIDs.end()) return std::nullopt;
            return it->second;
        };
        environment.beep = [this] { ++beeps; };
        environment.copyToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        environment.openURL = [this](const std::string& link) { opened.push_back(link); };
        // Nothing is answered here. The question and its callback land at the same index of two
        // vectors, and the command stays in flight until the test calls that callback.
        environment.confirm = [this](const QuickWebPublish::Confirmation& c, std::function<void(bool)> answer) {
            questions.push_back(c);
            answers.push_back(std::move(answer));
        };
        environment.showFailure = [this](const QuickWebPublish::Alert& alert) { failures.push_back(alert); };
        commands = QuickWebPublish::make(std::move(environment));
    }
    // Blocks still queued on the main queue run now, while the fixture members they may refer to
    // are still alive.
    void TearDown() override { platform::MainQueue::drain(); }

    // The IDs in the store's own order, which is newest first: a later upsert stands ahead of an
    // earlier one.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& e : store.entries.get()) out.push_back(e.id);
        return out;
    }

    FakePublishService service;
    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    std::map<std::string, std::string> assetIDs;
    int beeps = 0;
    std::vector<std::string> pasteboard, opened;
    std::vector<QuickWebPublish::Confirmation> questions;
    std::vector<std::function<void(bool)>> answers;
    std::vector<QuickWebPublish::Alert> failures;
    std::shared_ptr<QuickWebPublish> commands;
    // The first three share the folder trip and the last lies elsewhere, which is what decides
    // between a folder title and a file-name title.
    const URL a = "/trip/a.jpg", b = "/trip/b.jpg", c = "/trip/c.jpg", other = "/home/x.jpg";
};

// What ⌘J publishes and under which title, from the photos and what is online.
TEST_F(QuickWebPublishTest, CommandJPublishesWhatIsNotAllOnlineAsOneGallery) {
    // Just one photo of the third case is online, so that case shows that a partly online
    // selection is published whole and not offered for withdrawal.
    store.upsert(webGallery("G", "Earlier", {a}));
    const struct {
        std::vector<URL> urls;
        std::string title;
    } cases[] = {
        {{b, c}, "trip"},        // nothing online: the common folder
        {{other, b}, "x"},       // two folders: the first file's name
        {{a, b}, "trip"},        // only a is online: all are published
    };
    for (const auto& tc : cases) {
        // The fake and the clipboard keep what earlier cases left, and the checks below read index
        // 0 and compare the whole clipboard list.
        service.publishes.clear();
        pasteboard.clear();
        const auto log = test::bufferedLogLines([&] { commands->quickWebPublishToggle(tc.urls); });
        ASSERT_EQ(service.publishes.size(), 1u) << tc.title;
        const auto& call = service.publishes[0];
        EXPECT_EQ(call.title, tc.title);
        EXPECT_EQ(call.urls, tc.urls);
        EXPECT_EQ(call.size, PublishSizeOption::web);
        EXPECT_EQ(call.linkAccess, PublishLinkAccess::anyoneWithLink);
        EXPECT_EQ(call.destination, PublishDestination::publicWeb);
        EXPECT_TRUE(anyLineContains(log, "⚡️ Ctrl+J publish: 2 photos → web page (silently)"));
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(commands->inFlight());
        EXPECT_EQ(activity.uploadingPaths->size(), 2u);

        // Two photos have the indexes 0 and 1, so this is the last valid one.
        service.progress(1, PublishPhase::uploading(0.5));
        service.progress(7, PublishPhase::done());  // not one of the photos: ignored
        auto published = webGallery("N-" + tc.title, tc.title, tc.urls);
        const auto done = test::bufferedLogLines([&] { service.complete(published); });
        EXPECT_EQ(pasteboard, std::vector<std::string>{published.link});
        EXPECT_TRUE(anyLineContains(done, "⚡️ Ctrl+J publish: online — link on the clipboard: " + published.link));
        EXPECT_EQ(store.entries->front().id, published.id);
        EXPECT_FALSE(commands->inFlight());
        EXPECT_TRUE(activity.uploadingPaths->empty());
        // The gallery must go before the next case. If the one with b and c stayed, the third case
        // would find a in the earlier gallery and b in this one, hence everything online, and
        // would ask to withdraw instead of publishing.
        store.remove(published.id, PublishedGalleryStore::RemovalReason::forgottenLocally);
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(QuickWebPublishTest, CommandJOffersToWithdrawWhenEverythingIsOnline) {
    store.upsert(webGallery("G1", "Alps", {a, other}));
    store.upsert(webGallery("G2", "Lakes", {b, "/trip/z.jpg", "/trip/y.jpg"}));
    // No single gallery holds both photos. It is enough that each is online somewhere: a in Alps
    // and b in Lakes, so both galleries are up for withdrawal.
    commands->quickWebPublishToggle({a, b});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(service.publishes.empty());
    EXPECT_EQ(questions[0].messageText, "Unpublish 2 web galleries?");
    // The galleries come in store order, the later upsert first. The count covers whole galleries,
    // not the selection: 3 in Lakes and 2 in Alps make 5, although two photos are selected.
    EXPECT_EQ(questions[0].informativeText,
              "\u201CLakes\u201D, \u201CAlps\u201D \u2014 5 photos in all \u2014 will be removed from the public site. "
              "Anyone with the link will no longer be able to open it. This can't be undone.\n\n"
              "Everything you have selected is already online: that is why this command would unpublish instead of "
              "publish.");
    // While the question is up, another ⌘J only beeps.
    commands->quickWebPublishToggle({a});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(questions.size(), 1u);

    // A refusal must release the in-flight state, or the same command below would beep instead of
    // asking again.
    const auto cancelled = test::bufferedLogLines([&] { answers[0](false); });
    EXPECT_TRUE(anyLineContains(cancelled, "⚡️ Ctrl+J: unpublishing cancelled by the user"));
    EXPECT_FALSE(commands->inFlight());
    EXPECT_TRUE(service.unpublished.empty());

    commands->quickWebPublishToggle({a, b});
    // The second question has the second callback; the first one was used up by the refusal.
    const auto started = test::bufferedLogLines([&] { answers[1](true); });
    EXPECT_TRUE(anyLineContains(started, "⚡️ Ctrl+J unpublish: unpublishing 2 web gallery(ies) (silently)"));
    EXPECT_EQ(service.unpublished, (std::vector<std::string>{"G2", "G1"}));
    // Completions stand in the order of the requests, so this one is for Lakes. One gallery is
    // still unanswered and the command therefore stays busy.
    service.unpublishCompletions[0](Result<void, PublishError>());
    EXPECT_TRUE(commands->inFlight());
    const auto last = test::bufferedLogLines([&] { service.unpublishCompletions[1](Result<void, PublishError>()); });
    EXPECT_TRUE(anyLineContains(last, "⚡️ Ctrl+J unpublish: \u201CAlps\u201D unpublished"));
    EXPECT_TRUE(store.entries->empty());
    EXPECT_FALSE(commands->inFlight());
}

TEST_F(QuickWebPublishTest, TheQuestionForOneGalleryNamesItAndCountsWithoutPluralForOnePhoto) {
    const std::string tail =
        "Anyone with the link will no longer be able to open it. This can't be undone.\n\n"
        "Everything you have selected is already online: that is why this command would unpublish instead of publish.";
    // The text is built from the entries alone, without store or service. With a single gallery
    // the title moves into the headline and the body begins with the photo count.
    auto one = QuickWebPublish::withdrawalConfirmation({webGallery("G", "Solo", {a})});
    EXPECT_EQ(one.messageText, "Unpublish \u201CSolo\u201D?");
    EXPECT_EQ(one.informativeText, "Its 1 photo will be removed from the public site. " + tail);
    auto three = QuickWebPublish::withdrawalConfirmation({webGallery("G", "Trio", {a, b, c})});
    EXPECT_EQ(three.informativeText, "Its 3 photos will be removed from the public site. " + tail);
}

TEST_F(QuickWebPublishTest, AFailedWithdrawalSaysWhichGalleryStayedOnline) {
    store.upsert(webGallery("G1", "One", {a}));
    store.upsert(webGallery("G2", "Two", {b}));
    store.upsert(webGallery("G3", "Three", {c}));
    commands->quickWebPublishToggle({a, b, c});
    ASSERT_EQ(answers.size(), 1u);
    answers[0](true);
    ASSERT_EQ(service.unpublishCompletions.size(), 3u);
    // The store lists the galleries as Three, Two, One, so index 0 answers for Three, index 1 for
    // Two and index 2 for One.
    service.unpublishCompletions[0](Result<void, PublishError>());
    const auto failed =
        test::bufferedLogLines([&] { service.unpublishCompletions[1](PublishError::underlying("Server said no.")); });
    EXPECT_TRUE(anyLineContains(failed, "⚡️ Ctrl+J unpublish of \u201CTwo\u201D failed: Server said no."));
    EXPECT_TRUE(commands->inFlight());
    EXPECT_TRUE(failures.empty());  // one alert, once every gallery has answered
    service.unpublishCompletions[2](Result<void, PublishError>());
    // A gallery leaves the store when its own withdrawal succeeds, so the failed one remains and
    // can be tried again.
    EXPECT_EQ(ids(), std::vector<std::string>{"G2"});
    // One beep for the whole batch, given with the alert and not at the moment of the failure.
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(commands->inFlight());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].messageText, "Couldn't unpublish “Two”");
    EXPECT_EQ(failures[0].informativeText, "Server said no.\n\nThe gallery is still online and stays in Published "
                                           "Galleries, where you can unpublish it again.");

    // With several failures the headline gives their number and the body has one line for each
    // gallery with its own reason.
    const auto two = QuickWebPublish::withdrawalFailure({{webGallery("G1", "One", {a}), PublishError::network()},
                                                         {webGallery("G2", "Two", {b}), PublishError::underlying("No.")}});
    EXPECT_EQ(two.messageText, "Couldn't unpublish 2 web galleries");
    EXPECT_EQ(two.informativeText, "“One”: " + PublishError::network().errorDescription() +
                                       "\n“Two”: No.\n\nThey are still online and stay in Published Galleries, "
                                       "where you can unpublish them again.");
}

TEST_F(QuickWebPublishTest, CommandJRefusesNothingAndAnythingWhileBusyAndTellsAFailedPublish) {
    // An empty selection is refused with a beep and does not make the command busy, since the next
    // call publishes.
    commands->quickWebPublishToggle({});
    EXPECT_EQ(beeps, 1);
    commands->quickWebPublishToggle({a});
    commands->quickWebPublishToggle({b});
    EXPECT_EQ(beeps, 2);
    ASSERT_EQ(service.publishes.size(), 1u);
    // The photo reports itself done before the publication as a whole fails. The final result has
    // to overwrite that phase in the activity row, which is checked at the end.
    service.progress(0, PublishPhase::done());
    const auto log = test::bufferedLogLines([&] { service.complete(PublishError::underlying("Busy.")); });
    EXPECT_TRUE(anyLineContains(log, "⚡️ Ctrl+J publish failed: Busy."));
    // Two refusals came before, the empty selection and the busy one; the failure adds the third
    // beep.
    EXPECT_EQ(beeps, 3);
    EXPECT_TRUE(pasteboard.empty());
    EXPECT_TRUE(store.entries->empty());
    EXPECT_FALSE(commands->inFlight());
    // The failure is told, and the publish-queue tab does not show the photo as online.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].messageText, "Couldn't publish “trip” on the web");
    EXPECT_EQ(failures[0].informativeText, "Busy.");
    ASSERT_EQ(activity.rows->size(), 1u);
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::failed("Busy."));
}

// A photo with an asset ID is not the unrelated photo of the same name that was published
// without one: ⌘J publishes it instead of offering to withdraw that gallery.
TEST_F(QuickWebPublishTest, APhotoWithAnAssetIDIsNotOnlineByItsNameAlone) {
    // The folder differs from that of the selected photo, so the file name is the one thing the
    // two have in common.
    store.upsert(webGallery("G", "Elsewhere", {"/old/a.jpg"}));
    assetIDs[a.string()] = "AAAA-1";
    commands->quickWebPublishToggle({a});
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(service.publishes.size(), 1u);
    // Ending the publication frees the command; otherwise the next call would just beep. A
    // cancelled one leaves no gallery in the store.
    service.complete(PublishError::cancelled());
    // Without an asset ID the name still recognises it.
    commands->quickWebPublishToggle({b});
    service.complete(PublishError::cancelled());
    // The same situation as with the first photo, a matching name in another folder, but this
    // photo has no asset ID, so the name decides and the withdrawal question appears.
    store.upsert(webGallery("H", "Names", {"/old/b.jpg"}));
    commands->quickWebPublishToggle({b});
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(QuickWebPublishTest, CommandBOpensThePageHoldingEverySelectedPhoto) {
    store.upsert(webGallery("G", "Trip", {a, b, c}));
    // The page may hold more than the selection: b is on it too and was not selected.
    const auto log = test::bufferedLogLines([&] { commands->openPublishedWebPage({a, c}); });
    EXPECT_EQ(opened, std::vector<std::string>{"https://galleries.test/gallery/?g=G"});
    EXPECT_TRUE(anyLineContains(log, "🌐 Ctrl+B: opening \u201CTrip\u201D (G) — https://galleries.test/gallery/?g=G"));
    EXPECT_TRUE(service.publishes.empty());

    // One photo of a gallery of several: that gallery's page.
    commands->openPublishedWebPage({b});
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(service.publishes.empty());

    commands->openPublishedWebPage({});
    EXPECT_EQ(beeps, 1);
}

TEST_F(QuickWebPublishTest, CommandBPublishesALonePhotoWithoutAPageThenOpensIt) {
    commands->openPublishedWebPage({a});
    ASSERT_EQ(service.publishes.size(), 1u);
    EXPECT_EQ(service.publishes[0].title, "trip");
    EXPECT_EQ(service.publishes[0].urls, std::vector<URL>{a});
    EXPECT_TRUE(commands->inFlight());
    // The link exists once the service has completed, so nothing is opened before that.
    EXPECT_TRUE(opened.empty());
    auto page = webGallery("S", "trip", {a});
    const auto log = test::bufferedLogLines([&] { service.complete(page); });
    EXPECT_EQ(opened, std::vector<std::string>{page.link});
    EXPECT_TRUE(anyLineContains(log, "🌐 Ctrl+B: opening the single link — " + page.link));
    // The new page is also listed in the store, as with a publication by the other command.
    EXPECT_EQ(ids(), std::vector<std::string>{"S"});
    EXPECT_FALSE(commands->inFlight());
}

TEST_F(QuickWebPublishTest, CommandBOnPhotosSpreadOverPagesLogsAndBeeps) {
    store.upsert(webGallery("G1", "One", {a}));
    store.upsert(webGallery("G2", "Two", {b, c}));
    // Each photo is online, but no page holds the three together. With several photos selected the
    // command does not publish in their place, unlike with a single photo that has no page.
    const auto log = test::bufferedLogLines([&] { commands->openPublishedWebPage({a, b, c}); });
    EXPECT_TRUE(anyLineContains(log, "🌐 Ctrl+B: the 3 selected photos are not all on one published page — "
                                     "nothing to open (Ctrl+J publishes them)"));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(service.publishes.empty());
}

TEST_F(QuickWebPublishTest, LinkCommandsUseTheSinglePhotoPageOrPublishOne) {
    store.upsert(webGallery("S", "Solo", {a}));
    store.upsert(webGallery("G", "Pair", {b, c}));
    // Busy with another quick publication.
    commands->quickWebPublishToggle({other});
    ASSERT_TRUE(commands->inFlight());

    // Copying an existing link needs no publication, so it works while another one is in flight.
    commands->copyPhotoWebLink(a);  // has its own page: copied at once
    EXPECT_EQ(pasteboard, std::vector<std::string>{"https://galleries.test/gallery/?g=S"});
    commands->copyPhotoWebLink(b);  // only in a gallery of two: would publish, but busy
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(pasteboard.size(), 1u);
    service.complete(PublishError::cancelled());
    // Start again from zero, so the check below counts just the beep of the failed link.
    beeps = 0;

    // The photo is on the page of the pair, which is enough for Ctrl+B but not here: a
    // single-photo link wants a page with that photo alone, so a new one is published.
    commands->openPhotoWebPage(b);
    // Index 0 is the publication that kept the commands busy above.
    ASSERT_EQ(service.publishes.size(), 2u);
    EXPECT_EQ(service.publishes[1].urls, std::vector<URL>{b});
    const auto log = test::bufferedLogLines([&] { service.complete(PublishError::underlying("No network.")); });
    EXPECT_TRUE(anyLineContains(log, "⚡️ single link failed: No network."));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(opened.empty());
    ASSERT_FALSE(failures.empty());
    // The alert names the file, while a failed Ctrl+J names the title of the gallery.
    EXPECT_EQ(failures.back().messageText, "Couldn't publish “b.jpg” as a web page");
    EXPECT_EQ(failures.back().informativeText, "No network.");
    EXPECT_EQ(activity.rows->back().phase, PublishPhase::failed("No network."));

    // The failure has released the commands, so the same photo can be tried again at once, this
    // time to copy the link.
    commands->copyPhotoWebLink(b);
    auto page = webGallery("B", "trip", {b});
    service.complete(page);
    EXPECT_EQ(pasteboard.back(), page.link);
    EXPECT_EQ(store.entries->front().id, "B");
}

}  // namespace
}  // namespace vt
