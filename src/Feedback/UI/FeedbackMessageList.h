// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/UI/FeedbackMessageRow.h"
#include "Feedback/ZUVEFeedbackEntry.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace vt {

// The palette's history: one row per sent message, oldest first, keyed by its time stamp.
// It follows the newest message: whenever the number of messages changes, and when first
// shown, it scrolls to the last row.
class FeedbackMessageList : public QScrollArea {
    Q_OBJECT
public:
    struct Lookups {
        std::function<bool(double ts)> kept;             // the chat model holds the payload
        std::function<bool(double ts)> keptAttachments;  // ... with attachments
    };

    FeedbackMessageList(FeedbackMessageRow::Actions actions, Lookups lookups, QWidget* parent = nullptr);

    void setEntries(const std::vector<ZUVEFeedbackEntry>& entries);
    // The row of a message, or null.
    FeedbackMessageRow* row(double ts) const;
    int rowCount() const { return int(rows_.size()); }
    void scrollToLast();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int rowWidth() const;

    FeedbackMessageRow::Actions actions_;
    Lookups lookups_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::map<double, FeedbackMessageRow*> rows_;
    bool followLast_ = false;
};

}  // namespace vt
