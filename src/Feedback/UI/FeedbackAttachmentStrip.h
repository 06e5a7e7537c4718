// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackAttachment.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace vt {

// The attachments of the next message as 36-point chips (a click removes one), followed by
// the counter "n/6", orange once the limit is reached.
class FeedbackAttachmentStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int height = 40;
    static constexpr int chipSide = 36;

    explicit FeedbackAttachmentStrip(std::function<void(std::ptrdiff_t index)> remove, QWidget* parent = nullptr);

    void setAttachments(const std::vector<ZUVEFeedbackAttachment>& attachments);

    QLabel* counter() const { return counter_; }
    std::vector<QToolButton*> chips() const;
    // "name (size) — note — click to remove", as plain words.
    static QString chipToolTipText(const ZUVEFeedbackAttachment& attachment);

private:
    std::function<void(std::ptrdiff_t)> remove_;
    QWidget* content_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QLabel* counter_ = nullptr;
    std::map<std::string, QToolButton*> chips_;  // by attachment id
    std::vector<std::string> order_;
};

}  // namespace vt
