// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheLogView.h"
#include "Panels/UI/CacheStateView.h"
#include "Panels/UI/CacheStatusPill.h"
#include "Panels/UI/EXIFView.h"
#include "Panels/UI/PublishQueueView.h"
#include "Panels/UI/XMPDataView.h"
#include "Panels/UI/XMPOperationsView.h"

#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Panels/PanelsTestSupport.h"
#include "Panels/PublishActivitySource.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/GlobalThreadPoolHold.h"
#include "support/UITestApplication.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Drives the log panel and its tabs as real widgets over sources the tests control, and reads back
// labels, captions and list rows. LogPanelTest owns the sources; a test changes one, drains the
// main queue where the change travels through it, and then looks. Widgets replaced in a rebuild
// are deleted later, so several tests send the DeferredDelete events before they search for
// labels. labelTexts leaves out hidden labels once the widget is shown, but returns all of them
// while the widget itself is hidden.
std::vector<QString> labelTexts(const QWidget& widget) {
    std::vector<QString> texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) || !widget.isVisible()) texts.push_back(label->text());
    }
    return texts;
}

// The whole text must match: "42" would not find "42%".
bool hasLabel(const QWidget& widget, const QString& text) {
    for (const QString& t : labelTexts(widget))
        if (t == text) return true;
    return false;
}

// Searches all levels below the widget and returns the first button with exactly this caption, or
// null if there is none.
QAbstractButton* buttonTitled(const QWidget& widget, const QString& title) {
    for (auto* button : widget.findChildren<QAbstractButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// The sources live as long as the test object. The views are locals of the test bodies and go
// first, so the raw pointers handed out by services() stay valid for them.
struct LogPanelTest : ::testing::Test {
    LogPanelTest() { test::uiTestApplication(); }

    test::SelectionFixture fixture;
    XMPOperationsLogger logger;
    PublishedListsSource publishing;
    // The callback of the latest summary request. A test calls it to decide when the answer
    // arrives, and can look at the panel before that.
    std::function<void(std::string)> pendingSummary;

    CacheLogView::Services services() {
        CacheLogView::Services s;
        s.defaults = fixture.defaults.get();
        s.selection = fixture.selection.get();
        s.xmpLogger = &logger;
        s.publishing = &publishing;
        s.computeSummary = [this](std::function<void(std::string)> done) { pendingSummary = std::move(done); };
        return s;
    }
};

TEST_F(LogPanelTest, TheStoredTabChoosesTheContentAndSelectingATabStoresIt) {
    // No tab has the number 42, so the panel falls back to the XMP data tab, the same as for 3.
    // Tab 4 is missing from the table and is reached by its button further down.
    const struct { std::int64_t stored; const char* contentClass; } cases[] = {
        {0, "vt::CacheStateView"}, {1, "vt::EXIFView"},      {2, "vt::XMPOperationsView"}, {3, "vt::XMPDataView"},
        {5, "vt::PublishQueueView"}, {42, "vt::XMPDataView"},
    };
    for (const auto& c : cases) {
        fixture.defaults->set("selectedLogTab", c.stored);
        CacheLogView panel(services());
        EXPECT_STREQ(panel.content()->metaObject()->className(), c.contentClass) << c.stored;
    }

    CacheLogView panel(services());
    buttonTitled(panel, "Publish")->click();
    EXPECT_EQ(fixture.defaults->integer("selectedLogTab"), 5);
    EXPECT_STREQ(panel.content()->metaObject()->className(), "vt::PublishQueueView");
    buttonTitled(panel, "Cloud")->click();
    EXPECT_EQ(fixture.defaults->integer("selectedLogTab"), 4);
}

TEST_F(LogPanelTest, CaptionShowsTheCacheSummaryOrTheOperationCount) {
    fixture.defaults->set("selectedLogTab", 0);
    CacheLogView panel(services());
    // The summary was asked for while the panel was built, but nothing has answered yet, so an
    // ellipsis holds the place.
    EXPECT_EQ(panel.captionText(), QString::fromUtf8("…"));
    ASSERT_TRUE(pendingSummary);
    pendingSummary("3 images · 1 MB · no limit");
    EXPECT_EQ(panel.captionText(), QString::fromUtf8("3 images · 1 MB · no limit"));

    buttonTitled(panel, "XMP Ops")->click();
    EXPECT_EQ(panel.captionText(), "0 ops");
    logger.log("SET_RATING", "a.jpg", "3");
    logger.log("ROTATE", "b.jpg", "");
    platform::MainQueue::drain();
    EXPECT_EQ(panel.captionText(), "2 ops");
    logger.clear();
    platform::MainQueue::drain();
    EXPECT_EQ(panel.captionText(), "0 ops");

    // This tab has nothing to sum up, so the caption is emptied and does not keep the last count.
    buttonTitled(panel, "EXIF")->click();
    EXPECT_EQ(panel.captionText(), "");
}

TEST_F(LogPanelTest, AnotherSelectedImageGoesToTheCacheTabWithoutANewPanel) {
    fixture.images->list("/photos/a.jpg");
    fixture.images->list("/photos/b.jpg");
    fixture.selection->selectImage(fs::path("/photos/a.jpg"));
    fixture.defaults->set("selectedLogTab", 0);
    CacheLogView panel(services());
    auto* cache = qobject_cast<CacheStateView*>(panel.content());
    ASSERT_TRUE(cache);
    fixture.selection->selectImage(fs::path("/photos/b.jpg"));
    // The same pointer means that the view was given the new path and not replaced by another one.
    EXPECT_EQ(panel.content(), cache);
    EXPECT_EQ(cache->url(), fs::path("/photos/b.jpg"));
}

TEST_F(LogPanelTest, TheCacheTabWithoutAnImageBuildsItsPlaceholderOnce) {
    CacheStateView view(std::nullopt, CacheStateReads{});
    auto placeholders = [&] {
        std::vector<QLabel*> shown;
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == "No image selected" && label->isVisibleTo(&view)) shown.push_back(label);
        return shown;
    };
    ASSERT_EQ(placeholders().size(), 1u);
    // A QPointer becomes null when its label is deleted, so a new label that happens to get the
    // old address cannot pass for the first one.
    const QPointer<QLabel> first = placeholders().front();
    // What the timer does every second.
    for (int tick = 0; tick < 3; ++tick) view.refresh();
    ASSERT_EQ(placeholders().size(), 1u);
    EXPECT_EQ(placeholders().front(), first.data());
}

TEST_F(LogPanelTest, TheCacheTabListsTenThousandQueuedPathsWithoutAWidgetEachAndKeepsItsPlace) {
    auto head = std::make_shared<std::atomic<int>>(0);
    // Lists 10000 paths starting at the head. Raising the head by one drops the first path and
    // adds one at the end, so the length stays the same, like a queue that is worked off and
    // refilled.
    auto paths = [head] {
        std::vector<std::string> list;
        for (int i = head->load(); i < head->load() + 10000; ++i) list.push_back("/photos/p" + std::to_string(i) + ".jpg");
        return list;
    };
    CacheStateReads reads;
    reads.cacheEntries = [](const fs::path&) { return std::vector<CacheEntryInfo>{}; };
    reads.debugCounts = [] { return MultiResolutionCache::QueueCounts{10000, 1, "/photos/running.jpg"}; };
    reads.pendingCount = [] { return std::int64_t(0); };
    reads.debugQueueSnapshot = [paths] { return MultiResolutionCache::QueueSnapshot{"/photos/running.jpg", paths()}; };
    reads.pendingPaths = [] { return std::vector<std::string>{}; };
    CacheStateView view(fs::path("/photos/a.jpg"), reads);
    view.resize(360, 600);
    view.show();
    platform::MainQueue::drain();
    QListView* list = view.pathList();
    ASSERT_TRUE(list);
    const QAbstractItemModel& rows = *list->model();
    // The running path takes row 0 and the 10000 queued ones follow it.
    ASSERT_EQ(rows.rowCount(), 10001);
    EXPECT_EQ(rows.index(0, 0).data().toString(), QString::fromUtf8("▶ /photos/running.jpg"));
    EXPECT_EQ(rows.index(1, 0).data().toString(), "/photos/p0.jpg");
    // The paths are rows of a model, so the number of labels must not grow with the queue.
    EXPECT_LT(view.findChildren<QLabel*>().size(), 50);
    EXPECT_TRUE(hasLabel(view, "queue 10000"));

    // A second of work: the head is done, one more joins at the end. The list is not built
    // anew: the reader is not sent back to the top.
    QScrollBar* bar = list->verticalScrollBar();
    // Halfway down, a jump to either end would change the value. The check on place makes sure
    // that the list can be scrolled at all; at 0 the comparison at the end would prove nothing.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    ASSERT_GT(place, 0);
    ++*head;
    view.refresh();
    platform::MainQueue::drain();
    // The head is now 1: p0 is gone, p1 has moved up to row 1, and p10000 fills the last row,
    // 10000.
    EXPECT_EQ(rows.rowCount(), 10001);
    EXPECT_EQ(rows.index(1, 0).data().toString(), "/photos/p1.jpg");
    EXPECT_EQ(rows.index(10000, 0).data().toString(), "/photos/p10000.jpg");
    EXPECT_EQ(bar->value(), place);
}

TEST_F(LogPanelTest, TheCacheTabReadsNothingWhileHiddenAndCatchesUpWhenShown) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    // Only the queue snapshot is counted; the other reads answer with empty results.
    CacheStateReads counted;
    counted.cacheEntries = [](const fs::path&) { return std::vector<CacheEntryInfo>{}; };
    counted.debugCounts = [] { return MultiResolutionCache::QueueCounts{}; };
    counted.pendingCount = [] { return std::int64_t(0); };
    counted.debugQueueSnapshot = [reads] {
        ++*reads;
        return MultiResolutionCache::QueueSnapshot{};
    };
    counted.pendingPaths = [] { return std::vector<std::string>{}; };
    CacheStateView view(fs::path("/photos/a.jpg"), counted);
    // Lets Qt's events run until enough reads are counted, for at most 2000 rounds of 5 ms, about
    // ten seconds. The drain afterwards delivers what the reads queued for the main thread.
    // Running out of time is not a failure in itself.
    auto settle = [&](int atLeast) {
        for (int i = 0; i < 2000 && reads->load() < atLeast; ++i) QTest::qWait(5);
        platform::MainQueue::drain();
    };
    // Waits for the read that comes with creation, so that it is not taken for one made by the
    // timer.
    settle(1);
    const int atCreation = reads->load();
    // The once-a-second timer, hurried: a hidden view lets its ticks pass.
    auto* timer = view.findChild<QTimer*>();
    ASSERT_TRUE(timer);
    timer->setInterval(1);
    // At an interval of 1 ms, this leaves time for many ticks, so an unchanged count shows that
    // they passed without a read.
    QTest::qWait(50);
    platform::MainQueue::drain();
    EXPECT_EQ(reads->load(), atCreation);
    view.show();
    settle(atCreation + 1);
    EXPECT_GT(reads->load(), atCreation);
}

TEST_F(LogPanelTest, OperationsNewestFirstAndClearShowsTheEmptyState) {
    XMPOperationsView view(logger);
    EXPECT_TRUE(hasLabel(view, "No XMP operations yet"));
    // Hidden, the tab makes no rows; shown, it catches up.
    logger.log("A", "first.jpg", "");
    platform::MainQueue::drain();
    EXPECT_EQ(view.rowCount(), 0);
    view.show();
    EXPECT_EQ(view.rowCount(), 1);
    logger.log("B", "second.jpg", "details");
    platform::MainQueue::drain();
    // No event loop is running here, and processEvents alone does not carry out deferred
    // deletions. They are sent by hand so that labels of replaced rows are not found beside the
    // new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();  // the new rows are shown on the next turn
    EXPECT_EQ(view.rowCount(), 2);
    // The first row's code is the newest entry's.
    std::vector<QString> codes;
    // Children are found in the order they were added, so the first code belongs to the row that
    // was built first.
    for (const QString& t : labelTexts(view))
        if (t == "A" || t == "B") codes.push_back(t);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes.front(), "B");

    view.clearButton()->click();
    platform::MainQueue::drain();
    EXPECT_EQ(view.rowCount(), 0);
}

TEST_F(LogPanelTest, PublishTabListsPhasesAndOpensOnlyThroughTheOpener) {
    PublishUploadRow row{"/p/a.jpg", "/p/a.jpg", {PublishPhase::Kind::uploading, 0.425, ""}};
    publishing.rows.set({row});
    PublishedGalleryEntry gallery;
    gallery.id = "g1";
    gallery.title = "Milan";
    gallery.photoCount = 1;
    gallery.link = "https://example.com/g1";
    gallery.kind = PublishedGalleryKind::publicWeb;
    publishing.entries.set({gallery});

    std::vector<std::string> opened;
    std::vector<fs::path> requested;
    // The thumbnail loader only notes the path and never calls back, so the image stays
    // outstanding through all the updates below. The opener notes the link, and no browser is
    // started.
    PublishQueueView view(
        publishing, [&](const fs::path& p, std::function<void(QImage)>) { requested.push_back(p); },
        [&](const std::string& link) { opened.push_back(link); });
    EXPECT_TRUE(hasLabel(view, "42%"));
    EXPECT_TRUE(hasLabel(view, "Milan"));
    EXPECT_EQ(requested, std::vector<fs::path>{"/p/a.jpg"});
    // Progress rebuilds the rows; a thumbnail that never came is not asked for again.
    for (double progress : {0.5, 0.75, 0.9}) {
        row.phase.progress = progress;
        publishing.rows.set({row});
    }
    EXPECT_EQ(requested, std::vector<fs::path>{"/p/a.jpg"});
    buttonTitled(view, "Open")->click();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/g1"});

    // There is no drain here: both lists must have reached the view by the time set returns. The
    // old rows are then deleted before the empty notes are looked for.
    publishing.rows.set({});
    publishing.entries.set({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hasLabel(view, "nothing publishing"));
    EXPECT_TRUE(hasLabel(view, "no web galleries yet"));
}

TEST_F(LogPanelTest, XMPDataShowsAtMostFiveStarsForAForeignRating) {
    fixture.images->list("/photos/a.jpg");
    fixture.selection->selectImage(fs::path("/photos/a.jpg"));
    // Answers in place of a read from disk. The metadata and its basic part are optional and start
    // out empty, so each is created before the rating inside it can be set.
    XMPDataView view(*fixture.selection, [](const fs::path&) {
        XMPDataState state;
        state.xmpMetadata.emplace();
        state.xmpMetadata->basic.emplace();
        state.xmpMetadata->basic->rating = 7;
        return state;
    });
    while (!view.model().state()->xmpMetadata) platform::MainQueue::drain();
    // Removes the widgets that the arrival of the loaded state has replaced, so that the search
    // sees only the current ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The label must match as a whole, so seven stars would fail here.
    EXPECT_TRUE(hasLabel(view, QString::fromUtf8("★★★★★")));
    EXPECT_TRUE(hasLabel(view, "No sidecar"));
}

TEST_F(LogPanelTest, XMPDataShowsTheAliasOriginTheLoadFound) {
    fixture.images->list("/photos/a copy.jpg");
    fixture.selection->selectImage(fs::path("/photos/a copy.jpg"));
    // The origin arrives with the loaded state, so the test needs no real alias on disk.
    XMPDataView view(*fixture.selection, [](const fs::path&) {
        XMPDataState state;
        state.xmpMetadata.emplace();
        state.aliasOrigin = "a.jpg";
        return state;
    });
    while (!view.model().state()->xmpMetadata) platform::MainQueue::drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hasLabel(view, "alias of a.jpg"));
}

// The footer is a row layout of its own inside the column; rebuilding for another photo used to
// delete it twice.
TEST_F(LogPanelTest, XMPDataRebuildsItsFooterRowForEachSelectedPhoto) {
    fixture.images->list("/photos/a.dng");
    fixture.images->list("/photos/b.dng");
    fixture.selection->selectImage(fs::path("/photos/a.dng"));
    XMPDataView view(*fixture.selection, [](const fs::path&) {
        XMPDataState state;
        state.xmpMetadata.emplace();
        state.xmpMetadata->cameraRawSettings.emplace();
        state.xmpMetadata->cameraRawSettings->version = "15.0";
        return state;
    });
    // The selection starts on a.dng, so each step is a real change of photo. The deletions are
    // carried out after each one, so that a footer row deleted twice would show at that step and
    // not at some later time.
    for (const char* photo : {"/photos/b.dng", "/photos/a.dng", "/photos/b.dng"}) {
        fixture.selection->selectImage(fs::path(photo));
        platform::MainQueue::drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto texts = labelTexts(view);
    // None would mean that the footer was lost in a rebuild, and more than one that labels of an
    // earlier footer were left behind.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Camera Raw compatible")), 1);
}

TEST_F(LogPanelTest, StatusPillFollowsTheCacheStatus) {
    // Declared before the pills, which hold its address, and so destroyed after them.
    platform::Published<CacheStatus> status;
    CacheStatusPill full(false, &status);
    CacheStatusPill compact(true, &status);
    EXPECT_FALSE(full.text().busy);
    EXPECT_EQ(full.toolTip(), "Thumbnail generation status (details in Show Log)");
    status.set({2, std::string("a.jpg → 256px"), 0, 1});
    // No drain comes before this check, so the pill must have taken the status over by the time
    // set returns.
    EXPECT_TRUE(full.text().busy);
    EXPECT_EQ(compact.toolTip(), full.toolTip());
    EXPECT_LT(compact.sizeHint().width(), full.sizeHint().width());
    EXPECT_EQ(full.sizeHint().height(), 22);
}

// The pill repaints on every spinner step while thumbnails are made: its fill must stay on
// the window's thread (support/GlobalThreadPoolHold.h).
TEST_F(LogPanelTest, StatusPillPaintsWithoutQtsThreadPool) {
    platform::Published<CacheStatus> status;
    CacheStatusPill pill(false, &status);
    status.set({2, std::string("a.jpg → 256px"), 0, 1});
    // As tall as the main toolbar's row (54 points) stretches it.
    pill.resize(pill.sizeHint().width(), 54);
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Taken only now, so that nothing done to set up the pill or the image can count as use of the
    // pool by the painting.
    test::GlobalThreadPoolHold hold;
    // Paints at once on this thread. Leaving out DrawWindowBackground keeps the window's own
    // background out of the transparent image.
    pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(hold.releaseUnneeded());
}

}  // namespace
}  // namespace vt
