// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QToolButton;

namespace vt {

class FeedbackAttachmentStrip;
class FeedbackBusySpinner;
class FeedbackMessageList;
class FeedbackNoticeView;
class FeedbackPaletteIntro;
class ZUVEFeedbackChatVM;
class ZUVEFeedbackPaletteSettings;
class ZUVEFeedbackQueue;
class ZUVEFeedbackTextView;

// The feedback palette's content: the introduction, the chat history, the attachments of
// the next message, the notices and the composer. It holds no feedback logic: it shows the
// chat model, the outbox's pending count and the palette settings, and every action calls
// the chat model. The whole palette takes drops of files, images, artwork and web addresses.
//
// Where no feedback service is set up, it says so and Send stays off: nothing is put into
// an outbox that no service will ever empty.
class ZUVEFeedbackPaletteRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* feedbackOffText = "Feedback is off: no feedback service is set up.";

    struct Options {
        // Whether a feedback service is set up; the standard defaults' setting when unset.
        std::function<bool()> feedbackIsOn;
        // The paperclip button; the open panel on the key window when unset.
        std::function<void()> chooseImages;
        // The paste button and the composer's paste: the system clipboard when unset.
        std::function<bool()> pasteImages;
    };

    ZUVEFeedbackPaletteRoot(ZUVEFeedbackChatVM& vm, ZUVEFeedbackQueue& queue, ZUVEFeedbackPaletteSettings& pref,
                            Options options = {}, QWidget* parent = nullptr);
    ~ZUVEFeedbackPaletteRoot() override;

    QSize sizeHint() const override { return {310, 440}; }
    QSize minimumSizeHint() const override { return {280, 360}; }

    // Reads the feedback setting again (on show and when the defaults change).
    void refreshFeedbackState();

    bool dropTargeted() const { return dropTargeted_; }
    FeedbackPaletteIntro* intro() const { return intro_; }
    FeedbackMessageList* messageList() const { return list_; }
    FeedbackAttachmentStrip* attachmentStrip() const { return strip_; }
    FeedbackNoticeView* attachNotice() const { return notice_; }
    FeedbackNoticeView* offNotice() const { return offNotice_; }
    ZUVEFeedbackTextView* composer() const { return composer_; }
    QToolButton* attachButton() const { return attach_; }
    QToolButton* pasteButton() const { return paste_; }
    FeedbackBusySpinner* busySign() const { return busy_; }
    QPushButton* sendButton() const { return send_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildComposer(QLayout* column);
    void updateSendButton();
    void updateBusySign(int pending);
    void setDropTargeted(bool targeted);
    void sendIfOn();

    ZUVEFeedbackChatVM& vm_;
    ZUVEFeedbackQueue& queue_;
    ZUVEFeedbackPaletteSettings& pref_;
    Options options_;
    bool dropTargeted_ = false;
    bool feedbackOn_ = true;

    FeedbackPaletteIntro* intro_ = nullptr;
    FeedbackMessageList* list_ = nullptr;
    FeedbackAttachmentStrip* strip_ = nullptr;
    FeedbackNoticeView* notice_ = nullptr;
    FeedbackNoticeView* offNotice_ = nullptr;
    ZUVEFeedbackTextView* composer_ = nullptr;
    QToolButton* attach_ = nullptr;
    QToolButton* paste_ = nullptr;
    FeedbackBusySpinner* busy_ = nullptr;
    QPushButton* send_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
    platform::ScopedObservation defaultsObservation_;
};

}  // namespace vt
