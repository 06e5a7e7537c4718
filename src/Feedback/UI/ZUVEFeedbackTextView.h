// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <QWidget>

#include <string>

class QLabel;

namespace vt {

class ZUVEComposerTextView;

// The composer's text box: the message view bound both ways to the chat model's draft, and
// the placeholder over it while the draft is empty.
class ZUVEFeedbackTextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 56;
    static constexpr const char* placeholderText = "Describe a bug or idea… (Enter to send)";

    explicit ZUVEFeedbackTextView(platform::Published<std::string>& text, QWidget* parent = nullptr);

    ZUVEComposerTextView* textView() const { return textView_; }
    QLabel* placeholder() const { return placeholder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pushText(const std::string& text);

    platform::Published<std::string>& text_;
    ZUVEComposerTextView* textView_ = nullptr;
    QLabel* placeholder_ = nullptr;
    bool writingBack_ = false;
    platform::Subscription subscription_;
};

}  // namespace vt
