// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FakePathMonitor.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Feedback/UI/ZUVEFeedbackImageWell.h"
#include "Feedback/UI/ZUVEFeedbackWindow.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "support/TestEnvironment.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// These tests run a ZUVEFeedbackWindow against a fake feedback server, with a queue, an outbox
// store and a transport in between. The fixture writes the server's address and key to the
// defaults the transport is built on, gives the queue that transport and the store, and points the
// window at the queue. A send shows its outcome only after the test drains MainQueue, and the
// window closes itself only as the manual clock is advanced. So each test can look at the window
// before, between and after those steps.
QImage shot(QColor color) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class FeedbackWindow : public ::testing::Test {
protected:
    // The endpoint and key go into the defaults before the queue is built. The window is shown
    // last because show() already acts on feedbackIsOn, so that hook must be in place by then.
    void SetUp() override {
        test::uiTestApplication();
        defaults.set(feedbackEndpointKey, server.baseURL());
        defaults.set(feedbackIngestKeyKey, server.expectedKey());
        // The queue takes a bare pointer to the transport member and the window one to the queue,
        // so each must be gone before what it points at. TearDown sees to that.
        queue = std::make_shared<ZUVEFeedbackQueue>(ZUVEFeedbackQueue::Dependencies{
            std::make_unique<test::FakePathMonitor>(), store, &transport});
        window = std::make_unique<ZUVEFeedbackWindow>();
        window->queue = queue.get();
        window->feedbackIsOn = [this] { return feedbackOn; };
        // Replaces the alert with a record of its arguments, which a test can check after the
        // drain.
        window->showAlert = [this](QWidget* w, const QString& title, const QString& message) {
            alerts.push_back({w, title, message});
        };
        window->show();
    }
    // Work still waiting on MainQueue runs first, while the window and queue it may touch exist.
    // The window then goes before the queue it points at.
    void TearDown() override {
        MainQueue::drain();
        window.reset();
        queue.reset();
    }
    QString status() const { return window->status_label->text(); }
    // Buttons removed with deleteLater() stay children until their deferred delete is handled, so
    // those events are flushed first; otherwise a removed thumbnail would still be counted. The
    // tags are sorted so that the result does not depend on the order of the child widgets.
    std::vector<int> thumbnailTags() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<int> tags;
        for (QToolButton* b : window->images_container->findChildren<QToolButton*>())
            tags.push_back(b->property("tag").toInt());
        std::sort(tags.begin(), tags.end());
        return tags;
    }
    // at() throws when there is no report with that index, so check the count first. A body that
    // does not parse to a map gives an empty map.
    ValueMap report(std::size_t i) const {
        auto parsed = parseJSON(server.reports().at(i).body);
        return parsed && parsed->asMap() ? *parsed->asMap() : ValueMap{};
    }

    struct Alert {
        QWidget* window;
        QString title;
        QString message;
    };
    // From here the order of declaration matters: defaults uses dir's path and transport is built
    // on defaults, so each must follow what it needs. Destruction runs the other way.
    test::ManualClockScope clock;
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults{"window-tests", dir.path() / "config"};
    FeedbackTransport transport{defaults, 2.0};
    std::shared_ptr<FeedbackOutboxStore> store = std::make_shared<FeedbackOutboxStore>(
        [this] { return std::optional<fs::path>(dir.path() / "support"); });
    std::shared_ptr<ZUVEFeedbackQueue> queue;
    std::unique_ptr<ZUVEFeedbackWindow> window;
    std::vector<Alert> alerts;
    // The window's hook reads this at each call, so a test can change it after SetUp.
    bool feedbackOn = true;
};

}  // namespace

TEST_F(FeedbackWindow, PastingStopsAtSixAndSaysWhatWasLeftOut) {
    EXPECT_TRUE(window->images_container->placeholder->isVisibleTo(window.get()));
    QImage clip = shot(Qt::red);
    QApplication::clipboard()->setImage(clip);
    window->images_container->paste();
    window->addScreenshots({shot(Qt::green), shot(Qt::blue)});
    ASSERT_EQ(window->images.size(), 3);
    EXPECT_EQ(window->images[0].pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(window->images_container->placeholder->isVisibleTo(window.get()));

    // Three are held, so three of these four fit: 3 + 3 = 6, and the message counts the 1 left
    // over.
    window->addScreenshots({shot(Qt::cyan), shot(Qt::cyan), shot(Qt::cyan), shot(Qt::yellow)});
    EXPECT_EQ(window->images.size(), 6);
    EXPECT_EQ(status(), "Up to 6 screenshots per report — 1 were not added.");
    window->addScreenshots({shot(Qt::black)});
    EXPECT_EQ(window->images.size(), 6);
    EXPECT_EQ(status(), "Up to 6 screenshots per report — nothing was added.");

    // Index 1 is the green one, so blue moves down into its place. Index 9 is past the end and
    // changes nothing, which leaves 6 - 1 = 5.
    window->removeScreenshot(1);
    window->removeScreenshot(9);
    EXPECT_EQ(window->images.size(), 5);
    EXPECT_EQ(window->images[1].pixelColor(0, 0), QColor(Qt::blue));
    // The tags are numbered anew after a removal. A gap, as in 0, 2, 3, 4, 5, would make later
    // buttons point at the wrong image.
    EXPECT_EQ(thumbnailTags(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(status(), "Up to 6 screenshots per report — nothing was added.");  // untouched

    window->show();  // every opening starts empty
    EXPECT_TRUE(window->images.isEmpty());
    EXPECT_EQ(status(), "");
}

TEST_F(FeedbackWindow, AnEmptyMessageIsRefusedAndADeliveredOneClosesTheWindow) {
    // A message of nothing but white space counts as empty.
    window->message_view->setPlainText("  \n\t ");
    window->send();
    EXPECT_EQ(status(), "Add a message or a screenshot first.");
    MainQueue::drain();
    EXPECT_TRUE(server.reports().empty());

    // One screenshot is enough without text. The white space is still in the message view, yet the
    // report carries an empty message.
    window->addScreenshots({shot(Qt::red)});
    window->send();
    // The send is still under way before the drain, and the disabled button keeps a second click
    // from sending the report twice.
    EXPECT_FALSE(window->send_button->isEnabled());
    EXPECT_EQ(status(), "Sending…");
    MainQueue::drain();
    ASSERT_EQ(server.reports().size(), 1u);
    const ValueMap r = report(0);
    EXPECT_EQ(r.at("message").stringOr("?"), "");
    const ValueArray& shots = *r.at("images").asArray();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ((*shots[0].asMap()).at("name").stringOr(""), "screenshot-1.png");
    EXPECT_EQ((*shots[0].asMap()).at("mime").stringOr(""), "image/png");
    EXPECT_EQ((*r.at("context").asMap()).at("source").stringOr(""), "window");
    EXPECT_EQ(status(), "Thanks! Your feedback was sent.");
    // A delivered report closes the window between 0.7 and 0.8 seconds later.
    clock.advance(0.7);
    EXPECT_TRUE(window->isVisible());
    clock.advance(0.1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FeedbackWindow, AWaitingReportSaysOfflineAndClosesLater) {
    // A 503 counts as a failure that may pass, so the report stays queued and no alert is needed.
    server.script({{503}});
    window->message_view->setPlainText("It froze");
    window->send();
    MainQueue::drain();
    EXPECT_EQ(status(), "You’re offline — your feedback is queued and will be sent automatically when you’re back "
                        "online.");
    // The window stays open longer here than after a delivery: it closes between 1.7 and 1.8
    // seconds.
    clock.advance(1.7);
    EXPECT_TRUE(window->isVisible());
    clock.advance(0.1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FeedbackWindow, ARefusalAlertsAndKeepsTheFormForAnotherTry) {
    server.script({{403}});
    window->message_view->setPlainText("Hello");
    window->addScreenshots({shot(Qt::red)});
    window->send();
    MainQueue::drain();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].window, window.get());
    EXPECT_EQ(alerts[0].title, "Could not send feedback");
    EXPECT_EQ(alerts[0].message, "the server refused this app’s key (HTTP 403)");
    EXPECT_TRUE(window->send_button->isEnabled());
    EXPECT_EQ(status(), "");
    EXPECT_EQ(window->message_view->toPlainText(), "Hello");
    EXPECT_EQ(window->images.size(), 1);
    // Five seconds is well past both closing delays, 0.8 and 1.8 seconds, so no close was
    // scheduled.
    clock.advance(5);
    EXPECT_TRUE(window->isVisible());

    window->show();
    EXPECT_EQ(window->message_view->toPlainText(), "");
    EXPECT_TRUE(window->images.isEmpty());
}

TEST_F(FeedbackWindow, WithFeedbackOffNothingIsSent) {
    // SetUp has already shown the window with feedback on, so it must be shown again to take up
    // the change.
    feedbackOn = false;
    window->show();
    EXPECT_EQ(status(), "Feedback is off: no feedback service is set up.");
    // Said in full, and the button that could only refuse is off.
    EXPECT_LE(window->status_label->fontMetrics().horizontalAdvance(status()),
              window->status_label->contentsRect().width());
    EXPECT_FALSE(window->send_button->isEnabled());
    EXPECT_EQ(test::layoutProblems(window.get()), std::vector<std::string>{});
    test::saveScreenshot(window.get(), "send-feedback-off");
    // Calling send() directly goes past the disabled button and shows that send() itself refuses.
    window->message_view->setPlainText("Hello");
    window->send();
    MainQueue::drain();
    EXPECT_EQ(status(), "Feedback is off: no feedback service is set up.");
    EXPECT_TRUE(server.reports().empty());
    // Holds when the outbox folder is missing as well as when it is empty; only a stored report
    // fails it.
    EXPECT_FALSE(fs::exists(dir.path() / "support" / "feedback-outbox") &&
                 !fs::is_empty(dir.path() / "support" / "feedback-outbox"));
}

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<file> writes the window as shown.
TEST_F(FeedbackWindow, Screenshot) {
    const char* target = std::getenv("VANTREL_SCREENSHOT");
    if (!target) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write one";
    window->message_view->setPlainText("The export stopped halfway through.");
    window->addScreenshots({shot(Qt::darkCyan), shot(Qt::darkMagenta)});
    // Lets pending layout and paint events run, so the new thumbnails are in place before the
    // window is grabbed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(target)));
}
