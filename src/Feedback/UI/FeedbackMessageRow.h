// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackEntry.h"

#include <QLabel>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vt {

// A chat bubble: plain white text on a rounded accent fill.
class FeedbackBubble : public QLabel {
    Q_OBJECT
public:
    explicit FeedbackBubble(QWidget* parent = nullptr);
    void setFillOpacity(double opacity);
    double fillOpacity() const { return fillOpacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fillOpacity_ = 0.9;
};

// One sent message in the palette's list: its bubble, its status line and, for a failed
// message, the reason and (while its payload is kept) the retry buttons.
class FeedbackMessageRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(double ts)> retry;
        std::function<void(double ts)> sendTextOnly;
        std::function<void(double ts)> restoreToComposer;
    };

    explicit FeedbackMessageRow(Actions actions, QWidget* parent = nullptr);

    // `kept`: the chat model still holds the message's payload; `keptAttachments`: that
    // payload has attachments.
    void setEntry(const ZUVEFeedbackEntry& entry, bool kept, bool keptAttachments);
    // The width the row may use; the bubble takes what its text needs of it.
    void setAvailableWidth(int width);

    FeedbackBubble* bubble() const { return bubble_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* buttonRow() const { return buttons_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* textOnlyButton() const { return textOnly_; }
    QPushButton* restoreButton() const { return restore_; }

private:
    void fitBubble();

    Actions actions_;
    double ts_ = 0;
    int availableWidth_ = 280;
    FeedbackBubble* bubble_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* buttons_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* textOnly_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace vt
