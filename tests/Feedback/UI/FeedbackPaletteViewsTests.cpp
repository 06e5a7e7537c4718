// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackAttachmentStrip.h"
#include "Feedback/UI/FeedbackBusySpinner.h"
#include "Feedback/UI/FeedbackMessageList.h"
#include "Feedback/UI/FeedbackNoticeView.h"
#include "Feedback/UI/FeedbackPaletteIntro.h"
#include "Feedback/UI/ZUVEComposerTextView.h"
#include "Feedback/UI/ZUVEFeedbackPaletteRoot.h"
#include "Feedback/UI/ZUVEFeedbackTextView.h"
#include "FeedbackPaletteTestSupport.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace vt;
using namespace vt::platform;

namespace {

// Drives the feedback palette's widgets with simulated keys, clicks, pastes and drops, and checks
// them against the chat model behind them. Input in the composer changes the model's draft,
// attachments and history, and the views follow those values; tests also set the values directly
// to see the views react. Results from the outbox are imitated by posting its notification and
// draining the main queue. Two tests use a composer alone, with callbacks that record what it
// hands over. Where a colour matters, a widget is rendered and its pixels are counted.
QMimeData* fileList(std::initializer_list<const char*> paths, const QString& text = {}) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const char* p : paths) urls << QUrl::fromLocalFile(QString::fromUtf8(p));
    data->setUrls(urls);
    if (!text.isEmpty()) data->setText(text);
    return data;
}

// A composer on its own, recording what it hands over.
struct ComposerProbe {
    ZUVEComposerTextView view;
    std::vector<std::vector<std::filesystem::path>> files;
    std::vector<std::string> calls;
    // The answer given to the composer when it offers a paste as images: true means taken, and
    // then no text may be pasted.
    bool pasteTakes = false;
    int sends = 0;
    ComposerProbe() {
        view.onFiles = [this](const std::vector<std::filesystem::path>& f) {
            files.push_back(f);
            calls.push_back("files");
        };
        view.onPasteImages = [this] {
            calls.push_back("pasteImages");
            return pasteTakes;
        };
        view.onSend = [this] { ++sends; };
        view.resize(300, 60);
    }
};

class FeedbackPaletteViews : public test::FeedbackPaletteFixture {
protected:
    void SetUp() override {
        // The palette gets a callback for the on/off state, so a test can change feedbackOn later
        // and have it read again.
        root = std::make_unique<ZUVEFeedbackPaletteRoot>(
            model, *queue, settings,
            ZUVEFeedbackPaletteRoot::Options{[this] { return feedbackOn; }, [] {}, [] { return false; }});
        root->resize(320, 448);
        root->show();
    }
    void TearDown() override {
        // The views go first, so that work still queued runs without them, and while the model
        // they refer to is alive.
        root.reset();
        test::FeedbackPaletteFixture::TearDown();
    }
    ZUVEComposerTextView* text() const { return root->composer()->textView(); }
    QPushButton* send() const { return root->sendButton(); }
    // Plays the outbox reporting on one message, which is found by its timestamp. The reason is
    // left out of the notification altogether when none is given.
    void post(double id, const char* state, const char* reason = nullptr) {
        MainQueue::drain();  // the outbox's own answer first
        ValueMap info{{"id", Value(id)}, {"state", Value(std::string(state))}};
        if (reason) info["reason"] = Value(std::string(reason));
        NotificationCenter::defaultCenter().post(feedbackQueueDidUpdateNotification, nullptr, info);
        // Lets whatever the notification put on the main queue finish, so the caller can check the
        // widgets right away.
        MainQueue::drain();
    }

    bool feedbackOn = true;
    std::unique_ptr<ZUVEFeedbackPaletteRoot> root;
};

// Pixels of a widget's rendering that pass a colour test.
template <class Test>
int pixelsWhere(QWidget* widget, Test test) {
    // The widget's own drawing on black, without any background.
    QImage image(widget->size(), QImage::Format_RGB32);
    // Black fails both colour tests below, so pixels the widget leaves untouched are not counted.
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
// Each channel must be clearly below the one before it. (255, 149, 0) passes, as 255 > 179 and 149
// > 30; (142, 142, 147) fails, since its red is not above its green by more than 30.
bool orangeish(const QColor& c) { return c.red() > 90 && c.red() > c.green() + 30 && c.green() > c.blue() + 30; }
// Accepts neutral or slightly blue greys: (142, 142, 147) passes, while (255, 149, 0) fails
// because red and green are 106 apart. A colour cannot pass both tests.
bool greyish(const QColor& c) { return c.red() > 60 && std::abs(c.red() - c.green()) < 12 && c.blue() >= c.green(); }

}  // namespace

TEST_F(FeedbackPaletteViews, ReturnSendsAndShiftReturnBreaksTheLine) {
    QTest::keyClick(text(), Qt::Key_Return);  // empty: the model does nothing
    EXPECT_TRUE(model.history().get().empty());

    QTest::keyClicks(text(), "first");
    QTest::keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text(), "second");
    EXPECT_EQ(model.draft().get(), "first\nsecond");

    QTest::keyClick(text(), Qt::Key_Return);
    ASSERT_EQ(model.history().get().size(), 1u);
    EXPECT_EQ(model.history().get()[0].text, "first\nsecond");
    // Sending empties the draft in the model, and the text view has to follow.
    EXPECT_EQ(model.draft().get(), "");
    EXPECT_EQ(text()->toPlainText(), "");
    EXPECT_EQ(root->messageList()->rowCount(), 1);

    // Ctrl+Return presses Send only while it is enabled.
    QTest::keyClick(text(), Qt::Key_Return, Qt::ControlModifier);
    // The draft is empty after the first send, so Send is disabled and the shortcut adds no
    // message.
    EXPECT_EQ(model.history().get().size(), 1u);
    // Setting the draft in the model is enough to enable Send; nothing has to be typed.
    model.draft().set("third");
    QTest::keyClick(text(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(model.history().get().size(), 2u);
}

TEST(FeedbackComposer, PasteTakesAcceptedFilesThenImagesThenText) {
    test::uiTestApplication();
    ComposerProbe probe;
    QClipboard* clipboard = QApplication::clipboard();

    clipboard->setMimeData(fileList({"/tmp/shots/a.PNG", "/tmp/shots/b.txt"}));
    QTest::keyClick(&probe.view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(probe.files.size(), 1u);
    // The extension is matched whatever its case, so a.PNG is taken, while b.txt is left out. The
    // test never creates these files: the names alone decide.
    EXPECT_EQ(probe.files[0], (std::vector<std::filesystem::path>{"/tmp/shots/a.PNG"}));
    EXPECT_EQ(probe.view.toPlainText(), "");  // no text pasted with files

    // A copied text file: not an attachment; the images come first, then the text.
    probe.calls.clear();
    clipboard->setMimeData(fileList({"/tmp/shots/b.txt"}, "/tmp/shots/b.txt"));
    QTest::keyClick(&probe.view, Qt::Key_V, Qt::ControlModifier);
    // No call for files was made. The images were offered and refused, so the composer fell back
    // to the text.
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"pasteImages"}));
    EXPECT_EQ(probe.view.toPlainText(), "/tmp/shots/b.txt");

    probe.view.clear();
    probe.pasteTakes = true;
    // The clipboard still holds the same data; only the callback's answer differs, and the text
    // now stays out.
    QTest::keyClick(&probe.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(probe.view.toPlainText(), "");
}

TEST(FeedbackComposer, DroppingAPngAndATextFileAddsOnlyThePng) {
    test::uiTestApplication();
    ComposerProbe probe;
    std::unique_ptr<QMimeData> data(fileList({"/tmp/shots/a.png", "/tmp/shots/notes.txt"}));
    // The entry event comes first, as in a real drag. Both events go to the viewport, the child
    // widget that covers the text area and receives drops there.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(probe.view.viewport(), &enter);
    // One acceptable file is enough to accept the drag; the others are filtered out at the drop.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(probe.view.viewport(), &drop);
    ASSERT_EQ(probe.files.size(), 1u);
    EXPECT_EQ(probe.files[0], (std::vector<std::filesystem::path>{"/tmp/shots/a.png"}));
    EXPECT_EQ(probe.view.toPlainText(), "");
}

TEST_F(FeedbackPaletteViews, PlaceholderAndSendFollowTheDraftAndAttachments) {
    QLabel* placeholder = root->composer()->placeholder();
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(send()->isEnabled());

    QTest::keyClick(text(), Qt::Key_Space);
    EXPECT_EQ(model.draft().get(), " ");
    EXPECT_FALSE(placeholder->isVisible());  // any character hides it
    EXPECT_FALSE(send()->isEnabled());       // but spaces are no message
    // Line breaks count as blank too, so this draft cannot be sent either.
    model.draft().set(" \n ");
    EXPECT_FALSE(send()->isEnabled());

    model.draft().set("");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(root->attachmentStrip()->isVisible());
    // An attachment alone makes a message: Send is enabled while the draft is still empty.
    model.pending().set({test::pngAttachment("shot.png")});
    EXPECT_TRUE(send()->isEnabled());
    EXPECT_TRUE(root->attachmentStrip()->isVisible());
}

TEST_F(FeedbackPaletteViews, CounterTurnsOrangeAtTheLimit) {
    std::vector<ZUVEFeedbackAttachment> five;
    for (int i = 0; i < 5; ++i) five.push_back(test::pngAttachment("shot" + std::to_string(i) + ".png"));
    model.pending().set(five);
    QLabel* counter = root->attachmentStrip()->counter();
    EXPECT_EQ(counter->text(), "5/6");
    EXPECT_EQ(counter->toolTip(), "5 of 6 attachments used");
    EXPECT_EQ(root->attachmentStrip()->chips().size(), 5u);
    // The two counts together show which colour is used. The tests are loose because the blended
    // edges of the letters have many shades.
    EXPECT_GT(pixelsWhere(counter, greyish), 0);
    EXPECT_EQ(pixelsWhere(counter, orangeish), 0);

    five.push_back(test::pngAttachment("six.png"));
    model.pending().set(five);
    EXPECT_EQ(counter->text(), "6/6");
    EXPECT_GT(pixelsWhere(counter, orangeish), 0);
    EXPECT_EQ(pixelsWhere(counter, greyish), 0);

    // A chip's click removes its own attachment.
    root->attachmentStrip()->chips()[1]->click();
    // The chip at index 1 stood for shot1.png. With it gone, shot2.png moves up to that place.
    ASSERT_EQ(model.pending().get().size(), 5u);
    EXPECT_EQ(model.pending().get()[1].name, "shot2.png");
}

TEST_F(FeedbackPaletteViews, BusySignCountsReportsWaitingInTheOutbox) {
    FeedbackBusySpinner* busy = root->busySign();
    EXPECT_FALSE(busy->isVisible());
    // The count is set by hand, with no report in the outbox, to test the sign by itself.
    queue->pendingCount.set(1);
    EXPECT_TRUE(busy->isVisible());
    // One report takes the singular; the next step checks the plural.
    EXPECT_EQ(busy->toolTip(), "1 report sending in the background");
    queue->pendingCount.set(3);
    EXPECT_EQ(busy->toolTip(), "3 reports sending in the background");
    queue->pendingCount.set(0);
    EXPECT_FALSE(busy->isVisible());
}

TEST_F(FeedbackPaletteViews, AFailedMessageOffersItsButtonsOnlyWhileThePayloadIsKept) {
    // One message of an earlier run, failed: no payload survives, so no buttons.
    ZUVEFeedbackEntry old;
    old.text = "from before";
    // The timestamp is also the key by which the list finds a row.
    old.ts = 1000;
    old.ok = false;
    old.err = "refused";
    model.history().set({old});
    FeedbackMessageRow* oldRow = root->messageList()->row(1000);
    ASSERT_NE(oldRow, nullptr);
    // A failed message is drawn fainter, at 0.45, than one being sent or delivered, at 0.9.
    EXPECT_DOUBLE_EQ(oldRow->bubble()->fillOpacity(), 0.45);
    EXPECT_TRUE(oldRow->errorLabel()->isVisible());
    EXPECT_FALSE(oldRow->buttonRow()->isVisible());

    model.draft().set("with a picture");
    model.pending().set({test::pngAttachment("a.png")});
    send()->click();
    const double ts = model.history().get().back().ts;
    FeedbackMessageRow* row = root->messageList()->row(ts);
    // This pointer is used up to the end of the test, so the row must be updated in place as its
    // message changes state, not replaced.
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->bubble()->fillOpacity(), 0.9);
    // Still the first status: the outbox's answer waits on the main queue until the drain below.
    EXPECT_TRUE(row->statusLabel()->text().endsWith("…"));
    EXPECT_FALSE(row->buttonRow()->isVisible());
    MainQueue::drain();  // no service: the outbox keeps it
    EXPECT_TRUE(row->statusLabel()->text().endsWith("⏳ queued"));

    post(ts, "failed", "the server said no");
    EXPECT_DOUBLE_EQ(row->bubble()->fillOpacity(), 0.45);
    EXPECT_EQ(row->errorLabel()->text(), "the server said no");
    EXPECT_TRUE(row->buttonRow()->isVisible());
    // Sending the text alone is offered because the kept payload has a picture that can be left
    // out.
    EXPECT_TRUE(row->textOnlyButton()->isVisible());
    EXPECT_EQ(row->retryButton()->toolTip(), "Sending failed — retry with the same text and attachments");

    // Restoring copies the payload back into the composer and does not use it up: the message can
    // still be sent again right after.
    row->restoreButton()->click();
    EXPECT_EQ(model.draft().get(), "with a picture");
    EXPECT_EQ(model.pending().get().size(), 1u);

    row->textOnlyButton()->click();  // back to sending, without its attachment
    EXPECT_DOUBLE_EQ(row->bubble()->fillOpacity(), 0.9);
    EXPECT_FALSE(row->buttonRow()->isVisible());
    post(ts, "failed", "again");
    EXPECT_TRUE(row->buttonRow()->isVisible());
    EXPECT_FALSE(row->textOnlyButton()->isVisible());  // the kept payload has none now

    // A late success clears the error and the buttons that the failure brought up.
    post(ts, "delivered");
    EXPECT_DOUBLE_EQ(row->bubble()->fillOpacity(), 0.9);
    EXPECT_FALSE(row->errorLabel()->isVisible());
    EXPECT_FALSE(row->buttonRow()->isVisible());
    EXPECT_TRUE(row->statusLabel()->text().endsWith("✓ sent"));
}

TEST_F(FeedbackPaletteViews, TypedAndDownloadedTextIsShownAsPlainText) {
    ZUVEFeedbackEntry entry;
    entry.text = "<b>bold</b> <img src=x>";
    entry.ts = 5;
    entry.ok = false;
    entry.err = "<i>reason</i>";
    ZUVEFeedbackEntry empty;
    empty.ts = 6;
    model.history().set({entry, empty});
    FeedbackMessageRow* row = root->messageList()->row(5);
    EXPECT_EQ(row->bubble()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->bubble()->text(), "<b>bold</b> <img src=x>");
    EXPECT_EQ(row->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(root->messageList()->row(6)->bubble()->text(), "(no text)");

    ZUVEFeedbackAttachment a = test::pngAttachment("<b>x</b>.png");
    a.note = "<u>converted</u>";
    model.pending().set({a});
    model.attachNotice().set("<b>“<i>y</i>.tiff” could not be read</b>");
    // Tool tips can be read as rich text, so here the markup is escaped, while the labels are set
    // to plain text. The size of 4 bytes comes from the data in pngAttachment.
    const QString tip = root->attachmentStrip()->chips()[0]->toolTip();
    EXPECT_TRUE(tip.contains("&lt;b&gt;x&lt;/b&gt;.png (4 bytes) — &lt;u&gt;converted&lt;/u&gt; — click to remove"))
        << tip.toStdString();
    EXPECT_EQ(root->attachNotice()->label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(root->attachNotice()->isVisible());
    // The button clears the notice in the model, and the view hides because of that.
    root->attachNotice()->closeButton()->click();
    EXPECT_FALSE(model.attachNotice().get().has_value());
    EXPECT_FALSE(root->attachNotice()->isVisible());
}

TEST_F(FeedbackPaletteViews, WithFeedbackOffThePaletteSaysSoAndSendsNothing) {
    EXPECT_FALSE(root->offNotice()->isVisible());
    feedbackOn = false;
    // Changing the variable signals nothing, so the palette has to be told to ask again.
    root->refreshFeedbackState();
    EXPECT_TRUE(root->offNotice()->isVisible());
    EXPECT_EQ(root->offNotice()->label()->text(), "Feedback is off: no feedback service is set up.");
    model.draft().set("hello");
    EXPECT_FALSE(send()->isEnabled());
    // Return does not go through the disabled button, so this path must respect the off state by
    // itself.
    QTest::keyClick(text(), Qt::Key_Return);
    EXPECT_TRUE(model.history().get().empty());
    EXPECT_EQ(model.draft().get(), "hello");  // kept for when feedback is set up
}

TEST_F(FeedbackPaletteViews, HidingTheIntroductionIsRemembered) {
    EXPECT_TRUE(root->intro()->isVisible());
    root->intro()->hideButton()->click();
    EXPECT_FALSE(root->intro()->isVisible());
    // The settings write to the fixture's defaults, so the choice can be read back there.
    EXPECT_TRUE(defaults.boolValue("ZUVEFeedbackIntroHidden"));
}

TEST_F(FeedbackPaletteViews, TheListFollowsTheNewestMessage) {
    std::vector<ZUVEFeedbackEntry> many;
    for (int i = 0; i < 30; ++i) {
        ZUVEFeedbackEntry e;
        e.text = "message " + std::to_string(i);
        // Gives each entry its own timestamp, 100 to 129, as rows are told apart by it.
        e.ts = 100 + i;
        e.ok = true;
        many.push_back(e);
    }
    model.history().set(many);
    // Lets the layout settle, since the scroll bar's range is known only after that.
    QApplication::processEvents();
    QScrollBar* bar = root->messageList()->verticalScrollBar();
    // Without this, a list that fits the view would pass the next check with 0 equal to 0.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled to the top, so only the new message can bring the list back to its end.
    bar->setValue(0);
    model.draft().set("newest");
    send()->click();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}
