// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FakePathMonitor.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Feedback/ZUVEFeedbackPaletteSettings.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Tests the feedback chat model against a real outbox queue and transport that talk to a fake HTTP
// service. A test fills the draft and pending attachments, calls send and then drains the main
// queue, so the state before the drain shows what send does at once and the state after it shows
// the service's answer. The fixture's helpers read back the report bodies the service received and
// the history kept in the defaults, which lets a test compare memory, disk and wire. Time comes
// from a manual clock, so retries happen when a test advances it.
ZUVEFeedbackAttachment picture(const std::string& name, const std::string& mime = "image/png") {
    ZUVEFeedbackAttachment a;
    a.name = name;
    a.mime = mime;
    // The bytes are the same whatever mime is passed, so the JPEG and TIFF pictures differ from
    // the PNG ones in their declared type alone.
    a.data = Bytes{0x89, 'P', 'N', 'G'};
    return a;
}

// A chat model on an outbox of its own that talks to the fake service.
class FeedbackChatModel : public ::testing::Test {
protected:
    // The endpoint and key must be in the defaults before anything is sent, because the transport
    // is configured through them. The queue is built before the model, which gets a plain pointer
    // to it.
    void SetUp() override {
        defaults.set(feedbackEndpointKey, server.baseURL());
        defaults.set(feedbackIngestKeyKey, server.expectedKey());
        queue = std::make_shared<ZUVEFeedbackQueue>(ZUVEFeedbackQueue::Dependencies{
            std::make_unique<test::FakePathMonitor>(), store, &transport});
        model = std::make_unique<ZUVEFeedbackChatVM>(ZUVEFeedbackChatVM::Services{queue.get(), &defaults});
    }
    // The order matters: draining first lets work that a test left pending run while the model and
    // queue still exist. The model goes next because it holds a raw pointer to the queue.
    void TearDown() override {
        MainQueue::drain();
        model.reset();
        queue.reset();
    }
    const ZUVEFeedbackEntry& last() const { return model->history().get().back(); }
    // Gives "?" when the body is not JSON or its message is not a string, so a malformed report
    // fails the comparison instead of ending the test early. An index past the received reports
    // throws from at().
    std::string message(std::size_t i) const {
        auto parsed = parseJSON(server.reports().at(i).body);
        return parsed ? (*parsed)["message"].stringOr("?") : "?";
    }
    // 999 marks a body without a readable image list, which keeps it distinct from a report that
    // really carries 0 images.
    std::size_t images(std::size_t i) const {
        auto parsed = parseJSON(server.reports().at(i).body);
        const Value* list = parsed ? parsed->asMap() ? &parsed->asMap()->at("images") : nullptr : nullptr;
        return list && list->asArray() ? list->asArray()->size() : 999;
    }
    // Decodes the history from the defaults rather than from the model, so it shows what a later
    // launch would load. A missing value or one that is not an array gives an empty list, while
    // value() keeps an undecodable entry from being silently skipped.
    std::vector<ZUVEFeedbackEntry> stored() const {
        std::vector<ZUVEFeedbackEntry> out;
        auto data = defaults.data(feedbackChatHistoryKey);
        if (!data) return out;
        auto parsed = parseJSON(std::string(data->begin(), data->end()));
        if (parsed && parsed->asArray())
            for (const Value& v : *parsed->asArray()) out.push_back(ZUVEFeedbackEntry::fromValue(v).value());
        return out;
    }

    // Members are built top to bottom and destroyed in reverse, so the directory exists before the
    // defaults and outbox store that use its path, and the defaults outlive the transport that
    // refers to them.
    test::ManualClockScope clock;
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults{"chat-tests", dir.path() / "config"};
    FeedbackTransport transport{defaults, 2.0};
    std::shared_ptr<FeedbackOutboxStore> store = std::make_shared<FeedbackOutboxStore>(
        [this] { return std::optional<fs::path>(dir.path() / "support"); });
    std::shared_ptr<ZUVEFeedbackQueue> queue;
    std::unique_ptr<ZUVEFeedbackChatVM> model;
};

const std::string busy503 = "the server is busy (HTTP 503) — will retry";

}  // namespace

TEST_F(FeedbackChatModel, AMessageGoesFromSendingThroughQueuedToSent) {
    // The first attempt gets 503, a temporary failure, and the second gets 201, so one message
    // passes through both states.
    server.script({{503}, {201}});
    model->draft().set("  Hello there \n");
    model->pending().set({picture("a.png")});
    model->send();

    ASSERT_EQ(model->history().get().size(), 1u);
    EXPECT_EQ(last().text, "Hello there");
    EXPECT_EQ(last().imageCount, 1);
    // Nothing has been drained yet, so these checks cover only what send does synchronously: it
    // trims the text, clears the composer, keeps the attachments for a retry and stores the entry.
    EXPECT_EQ(last().statusText(), "…");
    EXPECT_EQ(model->draft().get(), "");
    EXPECT_TRUE(model->pending().get().empty());
    EXPECT_TRUE(model->hasRetryAttachments(last().ts));
    EXPECT_EQ(stored(), model->history().get());

    MainQueue::drain();
    EXPECT_EQ(last().statusText(), "⏳ queued");
    EXPECT_EQ(last().err, busy503);
    const double ts = last().ts;
    model->retry(ts);  // still the outbox's: nothing
    EXPECT_EQ(server.reports().size(), 1u);
    EXPECT_EQ(last().statusText(), "⏳ queued");

    // Moving the clock 15 seconds is enough for the queue to try again by itself; the second
    // report must carry the same text and picture as the first.
    clock.advance(15);
    ASSERT_EQ(server.reports().size(), 2u);
    EXPECT_EQ(message(1), "Hello there");
    EXPECT_EQ(images(1), 1u);
    EXPECT_EQ(last().statusText(), "✓ sent");
    EXPECT_FALSE(last().err);
    EXPECT_TRUE(model->outbox().empty());
    EXPECT_TRUE(model->inFlight().empty());
    EXPECT_EQ(stored().back().ok, true);
    const std::string line = ZUVEFeedbackEntry::statusLine(last());
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this prefix.
    EXPECT_EQ(line.rfind("📎1  ", 0), 0u) << line;
    // Compares the tail of the line with the suffix. A line shorter than the suffix would wrap the
    // unsigned subtraction and make substr throw.
    EXPECT_EQ(line.substr(line.size() - std::string("  ✓ sent").size()), "  ✓ sent");
}

TEST_F(FeedbackChatModel, ARefusedMessageCanBeRetriedThenSentWithoutItsAttachments) {
    // 413 is a permanent refusal, so the queue does not try again by itself and each further
    // report comes from an explicit call below.
    server.script({{413}, {413}, {201}});
    model->pending().set({picture("a.png"), picture("b.jpg", "image/jpeg")});
    // A blank draft is still sendable when attachments are pending; the message text then becomes
    // the "(attachment only)" placeholder.
    model->draft().set(" \n\t");
    model->send();
    MainQueue::drain();
    const double ts = last().ts;
    EXPECT_EQ(last().text, "(attachment only)");
    EXPECT_EQ(last().statusText(), "✗ failed");
    EXPECT_EQ(last().err, "the attachments are too large for the server (HTTP 413)");
    EXPECT_TRUE(model->hasRetryAttachments(ts));

    model->retry(ts);
    // Checked before the drain: retry clears the old error and puts the entry back to sending at
    // once.
    EXPECT_EQ(last().statusText(), "…");
    EXPECT_FALSE(last().err);
    MainQueue::drain();
    ASSERT_EQ(server.reports().size(), 2u);
    EXPECT_EQ(message(1), message(0));  // the same message, rebuilt with its two attachments
    EXPECT_EQ(images(1), 2u);
    ASSERT_EQ(model->history().get().size(), 1u);  // the same id: the same entry
    EXPECT_EQ(last().statusText(), "✗ failed");

    model->sendTextOnly(ts);
    // The image count drops to 0 immediately, before the new report goes out, while the
    // placeholder text stays as it was.
    EXPECT_EQ(last().imageCount, 0);
    MainQueue::drain();
    ASSERT_EQ(server.reports().size(), 3u);
    EXPECT_EQ(images(2), 0u);
    EXPECT_EQ(message(2), "(attachment only)");
    EXPECT_EQ(last().statusText(), "✓ sent");
    model->sendTextOnly(ts);  // delivered: nothing kept any more
    model->retry(ts);
    MainQueue::drain();
    EXPECT_EQ(server.reports().size(), 3u);
}

TEST_F(FeedbackChatModel, BackToTheComposerFillsTheDraftAndTheRoomThatIsLeft) {
    server.setDefaultAnswer({413});
    model->pending().set({picture("k1.png"), picture("k2.png"), picture("k3.png")});
    model->send();
    MainQueue::drain();
    const double ts = last().ts;
    ASSERT_EQ(last().statusText(), "✗ failed");

    std::vector<ZUVEFeedbackAttachment> five;
    for (int i = 0; i < 5; ++i) five.push_back(picture("p" + std::to_string(i) + ".png"));
    // Five pictures are pending and three are kept with the failed message. The composer holds
    // six, so just k1.png fits, at index 5, and k2.png and k3.png are left out.
    model->pending().set(five);
    model->draft().set("note");
    model->restoreToComposer(ts);
    // The message was sent with an empty draft, so its restored text is empty rather than the
    // placeholder, and "note" plus a newline plus "" gives "note\n".
    EXPECT_EQ(model->draft().get(), "note\n");
    ASSERT_EQ(model->pending().get().size(), 6u);
    EXPECT_EQ(model->pending().get()[5].name, "k1.png");
    EXPECT_EQ(last().statusText(), "✗ failed");  // the message itself stays failed and kept
    EXPECT_TRUE(model->hasRetryAttachments(ts));

    // No drain follows, so the checks below see the message still being sent; its attachments are
    // dropped by the call itself, not by the delivery.
    model->sendTextOnly(ts);
    model->draft().set("");
    model->pending().set({});
    model->restoreToComposer(ts);  // text only now: nothing but the empty text
    EXPECT_EQ(model->draft().get(), "");
    EXPECT_TRUE(model->pending().get().empty());
}

TEST_F(FeedbackChatModel, EmptyDraftsStayAndRefusedAttachmentsNeverReachTheOutbox) {
    model->draft().set("  \n ");
    model->send();
    EXPECT_TRUE(model->history().get().empty());
    // The untrimmed draft must survive: a send with nothing to say leaves the composer exactly as
    // typed.
    EXPECT_EQ(model->draft().get(), "  \n ");

    model->pending().set({picture("x.tiff", "image/tiff")});
    model->send();
    MainQueue::drain();
    EXPECT_EQ(last().statusText(), "✗ failed");
    // Only the start of the reason is compared, because the text goes on with a size limit that
    // the test does not fix.
    EXPECT_EQ(last().err->rfind("attachment rejected: unsupported type or over ", 0), 0u) << *last().err;
    EXPECT_TRUE(model->inFlight().empty());
    EXPECT_TRUE(server.reports().empty());
    // The failure is written to the stored history too, so it is still shown as failed after a
    // restart.
    EXPECT_EQ(stored().back().ok, false);
}

TEST_F(FeedbackChatModel, StampsAreUniqueAndOnlyTheNewest50AreStored) {
    server.setDefaultAnswer({201});
    for (int i = 1; i <= 51; ++i) {
        model->draft().set("m" + std::to_string(i));
        model->send();  // the manual clock stands still
    }
    const auto& history = model->history().get();
    ASSERT_EQ(history.size(), 51u);
    // 0.001 ms apart, as near as a double of today's milliseconds can be.
    EXPECT_NEAR(history[1].ts - history[0].ts, 0.001, 0.0003);
    // Doubles near 1.7e12 are about 0.00024 apart, so a step of 0.001 survives rounding and the
    // stamps keep rising. The tolerance above accepts three to five such steps.
    for (std::size_t i = 1; i < history.size(); ++i) EXPECT_GT(history[i].ts, history[i - 1].ts);
    MainQueue::drain();
    const auto kept = stored();
    // All 51 entries stay in memory, but the stored list is cut from the old end: m1 is gone and
    // m2 comes first.
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front().text, "m2");
    EXPECT_EQ(kept.back().text, "m51");

    // The next launch: the stored 50, nothing kept to retry; outbox news still updates them.
    ZUVEFeedbackChatVM next({queue.get(), &defaults});
    ASSERT_EQ(next.history().get().size(), 50u);
    EXPECT_EQ(next.history().get().front().text, "m2");
    EXPECT_TRUE(next.outbox().empty());
    const double ts = next.history().get().front().ts;
    // The update finds its entry by the numeric stamp, even though this model loaded the entry
    // from storage and never sent it.
    next.applyDeliveryUpdate({{"id", Value(ts)}, {"state", Value("failed")}, {"reason", Value("gone")}});
    EXPECT_EQ(next.history().get().front().err, "gone");
    next.applyDeliveryUpdate({{"id", Value("1")}, {"state", Value("delivered")}});  // not an id
    // Attachments and message are not kept across launches, so the retry has nothing to send and
    // the entry stays failed.
    next.retry(ts);
    EXPECT_EQ(next.history().get().front().statusText(), "✗ failed");

    // The bytes spell [{}], valid JSON whose single entry lacks its fields. Loading gives an empty
    // history and must not overwrite the stored bytes.
    defaults.set(feedbackChatHistoryKey, Value(Bytes{'[', '{', '}', ']'}));
    ZUVEFeedbackChatVM broken({queue.get(), &defaults});
    EXPECT_TRUE(broken.history().get().empty());
    EXPECT_EQ(defaults.data(feedbackChatHistoryKey), (Bytes{'[', '{', '}', ']'}));
}

TEST(FeedbackPaletteSettings, TheIntroductionStaysHiddenOnceHidden) {
    test::TempDir dir;
    UserDefaults defaults("palette-settings", dir.path());
    // Each check builds a new settings object on the same defaults, so the flag has to come from
    // storage and not from an object's memory.
    EXPECT_FALSE(ZUVEFeedbackPaletteSettings(&defaults).feedback_intro_hidden.get());
    ZUVEFeedbackPaletteSettings(&defaults).setIntroHidden(true);
    EXPECT_TRUE(ZUVEFeedbackPaletteSettings(&defaults).feedback_intro_hidden.get());
    EXPECT_EQ(defaults.optionalBool(feedbackIntroHiddenKey), true);
}
