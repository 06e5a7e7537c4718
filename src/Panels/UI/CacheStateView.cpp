// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheStateView.h"

#include "Panels/UI/CacheStatePathModel.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/UI/ElidedLabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

namespace {

using logpanel::clearLayout;

// Shows one image's thumbnail levels and the generation queue, redrawn from snapshots. refresh()
// reads a snapshot on a background queue and hands it back to the main thread, where apply()
// compares it with snapshot_ and rebuilds only the half that differs. A timer, the show event and
// a new URL all lead to refresh(). showPlaceholder() and showImage() swap two pages, and the
// widget pointers of the page that is gone are null, which showLevels() and showQueue() test
// before they draw.
QWidget* padded(QWidget* inner, int h, int v) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(h, v, h, v);
    l->addWidget(inner);
    return box;
}

QWidget* levelRow(const CacheEntryInfo& entry) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(12, 5, 12, 5);
    l->setSpacing(10);
    auto* size = logpanel::makeLabel(QString::fromStdString(levelPixelSizeText(entry.resolution)),
                                     logpanel::monospaced(logpanel::kCaption), logpanel::label());
    // A fixed width keeps the state glyphs of all rows in one column, however short the size text
    // is.
    size->setFixedWidth(62);
    l->addWidget(size);
    l->addWidget(logpanel::makeLabel(logpanel::symbolGlyph(entry.exists ? "checkmark.circle.fill" : "circle.dashed"),
                                     logpanel::font(12, QFont::Bold),
                                     entry.exists ? logpanel::green() : logpanel::secondary()));
    if (entry.exists) {
        l->addWidget(logpanel::makeLabel(QString::fromStdString(platform::fileStyleByteCount(entry.bytes)),
                                         logpanel::font(logpanel::kCaption), logpanel::label()));
        if (entry.modified) {
            // Only the local time of day is kept: a level written yesterday at 14:05 reads the
            // same as one written today at 14:05.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry.modified->time_since_epoch());
            const QString time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms.count()).time(), QLocale::ShortFormat);
            l->addWidget(logpanel::makeLabel(time, logpanel::font(logpanel::kCaption), logpanel::secondary()));
        }
    } else {
        l->addWidget(logpanel::makeLabel("not generated", logpanel::font(logpanel::kCaption), logpanel::secondary()));
    }
    l->addStretch(1);
    return row;
}

}  // namespace

// The first page is built from an empty snapshot_, so the level rows appear only when the refresh
// at the end has come back. That refresh runs even while the view is still hidden; only tick()
// looks at visibility.
CacheStateView::CacheStateView(std::optional<std::filesystem::path> url, CacheStateReads reads, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), reads_(std::move(reads)), timer_(new QTimer(this)),
      layout_(new QVBoxLayout(this)), self_(std::make_shared<CacheStateView*>(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CacheStateView::tick);
    timer_->start();
    if (url_) showImage();
    else showPlaceholder();
    refresh();
}

// The pointer is nulled before the members go, so an answer that has already locked self_ finds
// null instead of the address of a destroyed view.
CacheStateView::~CacheStateView() { *self_ = nullptr; }

void CacheStateView::setURL(std::optional<std::filesystem::path> url) {
    // Choosing the same image again costs neither a read nor a redraw.
    if (url == url_) return;
    url_ = std::move(url);
    // The name follows at once; the rows of the previous image stay until the refresh ends.
    if (url_) showImage();
    else showPlaceholder();
    refresh();
}

// A hidden view reads nothing: each read copies every queued path of a large folder.
void CacheStateView::tick() {
    if (isVisible()) refresh();
}

void CacheStateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void CacheStateView::refresh() {
    // Emptying the entries also keeps the last image's level rows off the next page, which
    // showImage() fills from snapshot_.
    if (!url_) {
        // Nothing to read: the placeholder stands until an image is chosen.
        snapshot_.entries.clear();
        snapshot_.queueLine.clear();
        return;
    }
    // The job holds only a weak pointer and its own copies of the readers and the path. It touches
    // no member from the background thread and does not prolong the life of self_.
    std::weak_ptr<CacheStateView*> weak = self_;
    platform::DispatchQueue::global(platform::QoS::utility)->async([weak, reads = reads_, image = *url_] {
        CacheStateSnapshot snapshot = readCacheState(reads, image);
        platform::onMain([weak, snapshot = std::move(snapshot)]() mutable {
            const auto self = weak.lock();
            if (self && *self) (*self)->apply(std::move(snapshot));
        });
    });
}

void CacheStateView::apply(CacheStateSnapshot snapshot) {
    // A read begun before the selection was cleared can still answer afterwards. It is dropped
    // here, so snapshot_ stays empty of levels behind the placeholder.
    if (!url_) return;
    // Both comparisons need the old snapshot_, so they come before the move. If just one queued
    // path has gone, levelsChanged is false and the level rows are left alone.
    const bool levelsChanged = snapshot.entries != snapshot_.entries;
    const bool queueChanged = snapshot.queueLine != snapshot_.queueLine || snapshot.currentPath != snapshot_.currentPath ||
                              snapshot.queuedPaths != snapshot_.queuedPaths;
    snapshot_ = std::move(snapshot);
    if (levelsChanged) showLevels();
    if (queueChanged) showQueue();
}

void CacheStateView::showPlaceholder() {
    if (placeholder_) return;
    if (page_) {
        // Deleting the page takes its child widgets and the path model with it, so each pointer
        // into it is reset. pathList() then returns null as its callers expect.
        delete page_;
        page_ = nullptr;
        name_ = nullptr;
        levels_ = nullptr;
        queueLine_ = nullptr;
        queueText_ = nullptr;
        pathList_ = nullptr;
        paths_ = nullptr;
        filler_ = nullptr;
    }
    placeholder_ = new QWidget(this);
    auto* l = new QVBoxLayout(placeholder_);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(padded(logpanel::makeLabel("No image selected", logpanel::font(logpanel::kCaption),
                                            logpanel::secondary()),
                        12, 12));
    l->addStretch(1);
    layout_->addWidget(placeholder_, 1);
}

// Needs url_ to be set, since it is dereferenced on both paths. With a page already up only the
// name changes.
void CacheStateView::showImage() {
    if (page_) {
        name_->setText(QString::fromStdString(url_->filename().string()));
        return;
    }
    delete placeholder_;
    placeholder_ = nullptr;

    page_ = new QWidget(this);
    auto* l = new QVBoxLayout(page_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // name_ is a plain QLabel pointer, so the elide mode is set through the local one.
    auto* name = new platform::ElidedLabel(QString::fromStdString(url_->filename().string()));
    name->setElideMode(Qt::ElideMiddle);
    name->setFont(logpanel::font(12, QFont::DemiBold));
    name_ = name;
    l->addWidget(padded(name, 12, 8));
    l->addWidget(logpanel::makeDivider());
    auto* levels = new QWidget;
    levels_ = new QVBoxLayout(levels);
    levels_->setContentsMargins(0, 0, 0, 0);
    levels_->setSpacing(0);
    l->addWidget(levels);
    l->addWidget(logpanel::makeDivider());

    queueText_ = logpanel::makeLabel({}, logpanel::monospaced(logpanel::kCaption), logpanel::secondary());
    // Hiding this box rather than the label inside it also removes the margins of an empty queue
    // line.
    queueLine_ = padded(queueText_, 12, 6);
    l->addWidget(queueLine_);

    paths_ = new CacheStatePathModel(page_);
    pathList_ = new QListView;
    pathList_->setModel(paths_);
    // With equal heights the list measures one row instead of every queued path.
    pathList_->setUniformItemSizes(true);
    // Cutting on the left keeps the end of a long path, where the file name is.
    pathList_->setTextElideMode(Qt::ElideLeft);
    pathList_->setSelectionMode(QAbstractItemView::NoSelection);
    pathList_->setFocusPolicy(Qt::NoFocus);
    pathList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pathList_->setFrameShape(QFrame::NoFrame);
    pathList_->setSpacing(1);  // two points between lines
    pathList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pathList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pathList_->setContentsMargins(12, 6, 12, 6);
    pathList_->viewport()->setAutoFillBackground(false);
    pathList_->setAutoFillBackground(false);
    l->addWidget(pathList_, 1);
    // List and filler have the same stretch and showQueue() shows one of them at a time. Without
    // the filler the rows above would spread over the free height when no path is listed.
    filler_ = new QWidget;
    l->addWidget(filler_, 1);
    layout_->addWidget(page_, 1);
    // The new page must be filled here: apply() redraws only on a difference, so a refresh that
    // returns the same snapshot would leave it blank.
    showLevels();
    showQueue();
}

void CacheStateView::showLevels() {
    if (!levels_) return;
    clearLayout(levels_);
    for (const auto& entry : snapshot_.entries) levels_->addWidget(levelRow(entry));
}

void CacheStateView::showQueue() {
    if (!page_) return;
    queueText_->setText(QString::fromStdString(snapshot_.queueLine));
    queueLine_->setVisible(!snapshot_.queueLine.empty());
    paths_->setLines(snapshot_.currentPath, snapshot_.queuedPaths);
    // Counted after setLines(), so the answer covers the current path and the queued ones
    // together.
    const bool anyPath = paths_->rowCount() > 0;
    pathList_->setVisible(anyPath);
    filler_->setVisible(!anyPath);
}

}  // namespace vt
