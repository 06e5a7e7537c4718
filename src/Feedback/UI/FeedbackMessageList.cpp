// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackMessageList.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace vt {

FeedbackMessageList::FeedbackMessageList(FeedbackMessageRow::Actions actions, Lookups lookups, QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)), lookups_(std::move(lookups)) {
    setObjectName(QStringLiteral("FeedbackMessageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(2, 2, 2, 2);
    column_->setSpacing(4);
    column_->addStretch(1);  // rows gather at the bottom, like a chat
    setWidget(content_);
    // The range grows only after the new row is laid out; follow it there.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (followLast_) verticalScrollBar()->setValue(maximum);
    });
    // Once the user scrolls, late layout changes no longer pull the list to its end.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { followLast_ = false; });
}

int FeedbackMessageList::rowWidth() const { return std::max(40, viewport()->width() - 4); }

void FeedbackMessageList::setEntries(const std::vector<ZUVEFeedbackEntry>& entries) {
    const std::size_t before = rows_.size();
    std::map<double, FeedbackMessageRow*> kept;
    while (column_->count() > 1) delete column_->takeAt(1);  // rows only; the stretch stays first
    for (const ZUVEFeedbackEntry& entry : entries) {
        FeedbackMessageRow* row = nullptr;
        if (auto found = rows_.find(entry.ts); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else if (auto again = kept.find(entry.ts); again != kept.end()) {
            continue;  // one row per time stamp
        } else {
            row = new FeedbackMessageRow(actions_, content_);
        }
        row->setAvailableWidth(rowWidth());
        row->setEntry(entry, lookups_.kept && lookups_.kept(entry.ts),
                      lookups_.keptAttachments && lookups_.keptAttachments(entry.ts));
        column_->addWidget(row);
        row->show();  // a layout shows a new child only on a later turn
        kept[entry.ts] = row;
    }
    for (auto& [ts, row] : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    if (rows_.size() != before) scrollToLast();
}

FeedbackMessageRow* FeedbackMessageList::row(double ts) const {
    const auto found = rows_.find(ts);
    return found == rows_.end() ? nullptr : found->second;
}

void FeedbackMessageList::scrollToLast() {
    if (rows_.empty()) return;
    followLast_ = true;
    content_->adjustSize();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void FeedbackMessageList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    for (auto& [ts, row] : rows_) row->setAvailableWidth(rowWidth());
}

void FeedbackMessageList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scrollToLast();
}

}  // namespace vt
