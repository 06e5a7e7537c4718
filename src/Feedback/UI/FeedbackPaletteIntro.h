// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/UI/FeedbackRoundedPanel.h"

#include <functional>

class QLabel;
class QToolButton;

namespace vt {

// The palette's introduction: what to send and how attachments travel, with a button that
// hides it for good.
class FeedbackPaletteIntro : public FeedbackRoundedPanel {
    Q_OBJECT
public:
    static QString bodyText();

    explicit FeedbackPaletteIntro(std::function<void()> hide, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* body() const { return body_; }
    QToolButton* hideButton() const { return hide_; }

private:
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QToolButton* hide_ = nullptr;
};

}  // namespace vt
