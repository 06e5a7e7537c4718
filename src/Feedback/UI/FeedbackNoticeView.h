// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/UI/FeedbackRoundedPanel.h"

#include <functional>

class QLabel;
class QToolButton;

namespace vt {

// A warning line of the palette (an attachment notice, or that feedback is off): an orange
// triangle and the words, on an orange tint; closable when `onClose` is given.
class FeedbackNoticeView : public FeedbackRoundedPanel {
    Q_OBJECT
public:
    explicit FeedbackNoticeView(std::function<void()> onClose, QWidget* parent = nullptr);

    void setText(const QString& text);
    QLabel* label() const { return label_; }
    QToolButton* closeButton() const { return close_; }

private:
    QLabel* label_ = nullptr;
    QToolButton* close_ = nullptr;
};

}  // namespace vt
