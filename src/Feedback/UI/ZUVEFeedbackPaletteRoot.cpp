// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackPaletteRoot.h"

#include "Feedback/FeedbackSettings.h"
#include "Feedback/UI/FeedbackAttachmentStrip.h"
#include "Feedback/UI/FeedbackBusySpinner.h"
#include "Feedback/UI/FeedbackMessageList.h"
#include "Feedback/UI/FeedbackMimeData.h"
#include "Feedback/UI/FeedbackNoticeView.h"
#include "Feedback/UI/FeedbackOpenPanel.h"
#include "Feedback/UI/FeedbackPaletteIntro.h"
#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"
#include "Feedback/UI/ZUVEComposerTextView.h"
#include "Feedback/UI/ZUVEFeedbackTextView.h"
#include "Feedback/ZUVEFeedbackChatVM.h"
#include "Feedback/ZUVEFeedbackPaletteSettings.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Text/WhitespaceTrimming.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Builds the palette's column of widgets and keeps it in step with the chat model, the queue and
// the settings. Data flows one way: a widget's action changes the model, and the subscriptions
// made in the constructor bring the new value back to the widgets. Whether Send is enabled depends
// on two things, the feedbackOn_ flag and the presence of a draft or attachments, and
// updateSendButton() combines them. Drops on any part of the palette go to the same model, with
// dropTargeted_ driving the ring drawn during a drag.
QToolButton* symbolButton(FeedbackSymbol symbol, const QString& toolTip) {
    auto* button = new QToolButton;
    button->setIcon(feedbackSymbolIcon(symbol, QColor(225, 225, 225), 16));
    button->setIconSize(QSize(15, 15));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // Without focus, a click on the button leaves the caret in the composer.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(26, 22);
    return button;
}

}  // namespace

// vm, queue and pref are held by reference and must outlive this widget. All child widgets are
// built before the first value is applied, because the handlers use strip_, busy_ and send_
// without creating them.
ZUVEFeedbackPaletteRoot::ZUVEFeedbackPaletteRoot(ZUVEFeedbackChatVM& vm, ZUVEFeedbackQueue& queue,
                                                 ZUVEFeedbackPaletteSettings& pref, Options options, QWidget* parent)
    : QWidget(parent), vm_(vm), queue_(queue), pref_(pref), options_(std::move(options)) {
    setObjectName(QStringLiteral("ZUVEFeedbackPaletteRoot"));
    setAcceptDrops(true);
    setMinimumSize(280, 360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    // The callback changes only the setting; the subscription further down hides the view.
    intro_ = new FeedbackPaletteIntro([this] { pref_.setIntroHidden(true); });
    column->addWidget(intro_);

    ZUVEFeedbackChatVM* model = &vm_;
    FeedbackMessageRow::Actions actions{[model](double ts) { model->retry(ts); },
                                        [model](double ts) { model->sendTextOnly(ts); },
                                        [model](double ts) { model->restoreToComposer(ts); }};
    // Both lookups ask the model when they are called, so the answer reflects the outbox at that
    // moment and not at construction.
    FeedbackMessageList::Lookups lookups{[model](double ts) { return model->outbox().count(ts) > 0; },
                                         [model](double ts) { return model->hasRetryAttachments(ts); }};
    list_ = new FeedbackMessageList(std::move(actions), std::move(lookups));
    // Stretch 1 gives the list the spare height; the other parts of the column have no stretch.
    column->addWidget(list_, 1);

    strip_ = new FeedbackAttachmentStrip([model](std::ptrdiff_t index) { model->removeAttachment(index); });
    column->addWidget(strip_);

    // Dismissing clears the model's value, and showNotice then hides the view, so model and view
    // cannot disagree.
    notice_ = new FeedbackNoticeView([model] { model->attachNotice().set(std::nullopt); });
    notice_->setObjectName(QStringLiteral("AttachNotice"));
    column->addWidget(notice_);

    // It gets no dismiss action: its visibility follows feedbackOn_ alone.
    offNotice_ = new FeedbackNoticeView(nullptr);
    offNotice_->setObjectName(QStringLiteral("FeedbackOffNotice"));
    offNotice_->setText(QString::fromUtf8(feedbackOffText));
    column->addWidget(offNotice_);

    buildComposer(column);

    // Here and below, the current value is applied by hand next to the subscription, so the
    // palette starts out right without waiting for a change.
    subscriptions_.push_back(pref_.feedback_intro_hidden.subscribe([this](bool hidden) { intro_->setVisible(!hidden); }));
    intro_->setVisible(!pref_.feedback_intro_hidden.get());
    subscriptions_.push_back(vm_.history().subscribe([this](const auto& entries) { list_->setEntries(entries); }));
    list_->setEntries(vm_.history().get());
    auto showPending = [this](const std::vector<ZUVEFeedbackAttachment>& pending) {
        strip_->setVisible(!pending.empty());
        strip_->setAttachments(pending);
        updateSendButton();
    };
    subscriptions_.push_back(vm_.pending().subscribe(showPending));
    showPending(vm_.pending().get());
    auto showNotice = [this](const std::optional<std::string>& notice) {
        notice_->setVisible(notice.has_value());
        notice_->setText(notice ? QString::fromStdString(*notice) : QString());
    };
    subscriptions_.push_back(vm_.attachNotice().subscribe(showNotice));
    showNotice(vm_.attachNotice().get());
    // The draft needs no first call of its own, since showPending above and refreshFeedbackState
    // below both update the button.
    subscriptions_.push_back(vm_.draft().subscribe([this](const std::string&) { updateSendButton(); }));
    subscriptions_.push_back(queue_.pendingCount.subscribe([this](int count) { updateBusySign(count); }));
    updateBusySign(queue_.pendingCount.get());

    auto& center = platform::NotificationCenter::defaultCenter();
    // The block is handed to the main queue and could run after the palette is gone; the QPointer
    // is null by then.
    QPointer<ZUVEFeedbackPaletteRoot> weak(this);
    defaultsObservation_ = platform::ScopedObservation(
        center, center.addObserver(platform::userDefaultsDidChangeNotification, platform::DispatchQueue::main(),
                                   [weak](const platform::Notification&) {
                                       if (weak) weak->refreshFeedbackState();
                                   }));
    refreshFeedbackState();
}

ZUVEFeedbackPaletteRoot::~ZUVEFeedbackPaletteRoot() {
    // These callbacks touch child widgets, which the QWidget destructor deletes after this body,
    // so they are cut off first.
    defaultsObservation_.reset();
    subscriptions_.clear();
}

// Creates composer_, busy_ and send_, which the constructor's subscriptions rely on. Each injected
// option is checked at the moment of use and falls back to the built-in action when unset.
void ZUVEFeedbackPaletteRoot::buildComposer(QLayout* column) {
    auto* composer = new QVBoxLayout;
    composer->setSpacing(5);
    composer->setContentsMargins(0, 0, 0, 0);

    composer_ = new ZUVEFeedbackTextView(vm_.draft());
    ZUVEComposerTextView* text = composer_->textView();
    // This route does not pass through the button, so its enabled state gives no protection;
    // sendIfOn() checks the feedback flag itself.
    text->onSend = [this] { sendIfOn(); };
    text->onFiles = [this](const std::vector<std::filesystem::path>& files) { vm_.addFiles(files); };
    text->onPasteImages = [this] { return options_.pasteImages ? options_.pasteImages() : pasteClipboardImages(vm_); };
    // Going through the button means an empty message is stopped by the same rule that greys it
    // out.
    text->onCommandReturn = [this] {
        if (send_->isEnabled()) send_->click();
    };
    composer->addWidget(composer_);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    attach_ = symbolButton(FeedbackSymbol::paperclip, QStringLiteral("Attach images…"));
    connect(attach_, &QToolButton::clicked, this, [this] {
        if (options_.chooseImages) options_.chooseImages();
        else chooseFeedbackImages(QApplication::activeWindow(), vm_);
    });
    row->addWidget(attach_);
    paste_ = symbolButton(FeedbackSymbol::clipboard, QStringLiteral("Paste image (Ctrl+V)"));
    connect(paste_, &QToolButton::clicked, this, [this] {
        if (options_.pasteImages) options_.pasteImages();
        else pasteClipboardImages(vm_);
    });
    row->addWidget(paste_);
    row->addStretch(1);
    busy_ = new FeedbackBusySpinner;
    busy_->setContentsMargins(0, 0, 2, 0);
    row->addWidget(busy_);
    row->addSpacing(2);
    send_ = new QPushButton(QStringLiteral("Send"));
    send_->setObjectName(QStringLiteral("FeedbackSendButton"));
    send_->setFont(feedback_style::font(11, QFont::Medium));
    send_->setAutoDefault(false);
    send_->setFocusPolicy(Qt::NoFocus);
    send_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #0a84ff; border: none; border-radius: 5px; padding: 3px 12px; }"
        "QPushButton:pressed { background: #0868cc; }"
        "QPushButton:disabled { color: rgba(255,255,255,90); background: rgba(255,255,255,28); }"));
    connect(send_, &QPushButton::clicked, this, [this] { sendIfOn(); });
    row->addWidget(send_);
    composer->addLayout(row);
    // The cast is valid because the constructor passes its own QVBoxLayout; another layout type
    // here would be undefined behavior.
    static_cast<QVBoxLayout*>(column)->addLayout(composer);

    // Ctrl+Return anywhere else in the palette; the composer handles it itself.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut fires only while focus is in the palette, so other windows keep the key for
    // themselves.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (send_->isEnabled()) send_->click();
    });
}

void ZUVEFeedbackPaletteRoot::refreshFeedbackState() {
    feedbackOn_ = options_.feedbackIsOn ? options_.feedbackIsOn()
                                        : configuredFeedbackService(platform::UserDefaults::standard()).has_value();
    // feedbackOn_ has to be set before these two calls, since updateSendButton() reads it.
    offNotice_->setVisible(!feedbackOn_);
    updateSendButton();
}

void ZUVEFeedbackPaletteRoot::updateSendButton() {
    // send_ is null until buildComposer() has run.
    if (!send_) return;
    // A draft of two spaces and a newline trims to empty, so Send is off; with one pending
    // attachment the same draft can be sent.
    const bool hasContent = !platform::trimmingWhitespaceAndNewlines(vm_.draft().get()).empty() || !vm_.pending().get().empty();
    send_->setEnabled(feedbackOn_ && hasContent);
}

// A count of 0 hides the spinner; 1 gives "1 report sending in the background" and 3 gives "3
// reports sending in the background".
void ZUVEFeedbackPaletteRoot::updateBusySign(int pending) {
    busy_->setVisible(pending >= 1);
    busy_->setToolTip(QString::number(pending) + QStringLiteral(" report") +
                      (pending == 1 ? QString() : QStringLiteral("s")) +
                      QStringLiteral(" sending in the background"));
}

void ZUVEFeedbackPaletteRoot::sendIfOn() {
    if (!feedbackOn_) return;
    vm_.send();
}

void ZUVEFeedbackPaletteRoot::setDropTargeted(bool targeted) {
    // Repaints only on a real change of state.
    if (dropTargeted_ == targeted) return;
    dropTargeted_ = targeted;
    update();
}

void ZUVEFeedbackPaletteRoot::paintEvent(QPaintEvent*) {
    if (!dropTargeted_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(feedback_style::accent(), 2));
    QPainterPath ring;
    // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke inside
    // the widget. It covers the outer 2 pixels, within the column's margin of 10, where no child
    // paints over it.
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    painter.drawPath(ring);
}

void ZUVEFeedbackPaletteRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An injected feedbackIsOn may change its answer without any defaults notification, so showing
    // the palette asks again.
    refreshFeedbackState();
}

void ZUVEFeedbackPaletteRoot::dragEnterEvent(QDragEnterEvent* event) {
    if (!offersFeedbackDropContent(event->mimeData())) {
        event->ignore();
        return;
    }
    // Copy is forced because a source may propose a move and then remove its original after the
    // drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropTargeted(true);
}

// Qt asks again as the drag moves, so the same test and the same copy action are repeated.
void ZUVEFeedbackPaletteRoot::dragMoveEvent(QDragMoveEvent* event) {
    if (!offersFeedbackDropContent(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ZUVEFeedbackPaletteRoot::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void ZUVEFeedbackPaletteRoot::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the ring is cleared here, before the content is
    // examined and even if it is refused.
    setDropTargeted(false);
    // The enter test only looks at what is offered; the drop itself can still be turned down here.
    if (!event->mimeData() || !acceptFeedbackDrop(*event->mimeData(), vm_)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace vt
