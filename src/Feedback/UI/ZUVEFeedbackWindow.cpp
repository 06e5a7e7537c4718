// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/ZUVEFeedbackWindow.h"

#include "Platform/UI/WindowCloseKeys.h"
#include "Feedback/FeedbackReportPayload.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/UI/ZUVEFeedbackImageWell.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"
#include "Utils/Logging/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace vt {

namespace {

// Runs the feedback form from an empty window to a delivered report. show() resets the form;
// pasted images collect in the images list, from which the image well is refreshed after each
// change. send() checks the input, builds a payload with PNG data and submits it to the queue with
// a callback. handleDelivery() then either closes the window after a delay or reopens the form for
// another try. Send stays disabled from submission until a permanent failure or the next reset.
void makeSecondary(QWidget* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
}

// Gives no value for a null image or a failed encoding, so the caller can tell this from real
// data.
std::optional<Bytes> pngData(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

ZUVEFeedbackWindow& ZUVEFeedbackWindow::shared() {
    // The QPointer turns null if the window is ever deleted, and the next call then makes a new
    // one. As a widget it belongs to the GUI thread.
    static QPointer<ZUVEFeedbackWindow> window;
    if (!window) window = new ZUVEFeedbackWindow();
    return *window;
}

ZUVEFeedbackWindow::ZUVEFeedbackWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Send Feedback"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(460, 520);
    // Closing hides the window, which shared() hands out again later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    platform::closeWithKeyboard(this);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(16, 16, 16, 16);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* title = new QLabel(QStringLiteral("Tell us what happened"));
    title->setFont(platform::systemFont(13, QFont::Bold));
    column->addWidget(title);
    const QString pasteKey = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    auto* hint = new QLabel(QStringLiteral("Describe the problem or suggestion. Paste screenshots with %1.").arg(pasteKey));
    hint->setWordWrap(true);
    hint->setFont(platform::systemFont(11));
    makeSecondary(hint);
    column->addWidget(hint);

    // The window width less the 16 margin on both sides: 428.
    const int innerWidth = 460 - 32;
    message_view = new QPlainTextEdit;
    message_view->setFont(platform::systemFont(12));
    message_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    message_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    message_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_view->setFixedSize(innerWidth, 160);
    // A QPlainTextEdit is its own scroll area, so both names point to one widget.
    message_scroll = message_view;
    column->addWidget(message_view);

    auto* shotsLabel = new QLabel(QStringLiteral("Screenshots (%1 to paste — up to ").arg(pasteKey) + QString::number(screenshotLimit) +
                                  QStringLiteral(")"));
    shotsLabel->setFont(platform::systemFont(11));
    makeSecondary(shotsLabel);
    column->addWidget(shotsLabel);

    images_container = new ZUVEFeedbackImageWell;
    images_container->setFixedSize(innerWidth, 120);
    // The callbacks live in the image well, so they check that the window still exists before
    // using it.
    QPointer<ZUVEFeedbackWindow> weak(this);
    images_container->on_paste = [weak](const QList<QImage>& pasted) {
        if (weak) weak->addScreenshots(pasted);
    };
    images_container->on_remove = [weak](int index) {
        if (weak) weak->removeScreenshot(index);
    };
    column->addWidget(images_container);

    // The status has a line of its own, the form's width: beside the buttons the reason why
    // nothing was sent was cut to a few words. A longer delivery reason ends in "…".
    status_label = new platform::ElidedLabel;
    status_label->setFont(platform::systemFont(11));
    makeSecondary(status_label);
    status_label->setFixedWidth(innerWidth);
    column->addWidget(status_label);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // In a QDialog an auto-default button takes Enter when focused; with this off, Enter does not
    // trigger Cancel.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    row->addWidget(cancelButton);
    send_button = new QPushButton(QStringLiteral("Send"));
    send_button->setDefault(true);
    connect(send_button, &QPushButton::clicked, this, [this] { send(); });
    row->addWidget(send_button);
    // A layout has no fixed width of its own, so the row is wrapped in a widget that does.
    auto* rowWidget = new QWidget;
    rowWidget->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    rowWidget->setFixedWidth(innerWidth);
    column->addWidget(rowWidget);
    column->addStretch(1);
}

void ZUVEFeedbackWindow::show() {
    // Must come first: it clears the status line and turns Send on, which the check below may then
    // undo. It also discards whatever was typed before, even if the window is already open.
    reset();
    // With no service the button could only refuse: it is off, and the line says why.
    if (!feedbackOn()) {
        status_label->setText(QStringLiteral("Feedback is off: no feedback service is set up."));
        send_button->setEnabled(false);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        // For a 460 by 520 window on a free area of 1920 by 1040 at the origin, the top left
        // corner lands at 730, 260.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::show();
    raise();
    activateWindow();
    message_view->setFocus(Qt::OtherFocusReason);
}

bool ZUVEFeedbackWindow::feedbackOn() const {
    // Asked anew on each call, so a service set up or removed while the window is open is noticed
    // at send time.
    return feedbackIsOn ? feedbackIsOn() : configuredFeedbackService(platform::UserDefaults::standard()).has_value();
}

void ZUVEFeedbackWindow::reset() {
    message_view->setPlainText(QString());
    images.clear();
    images_container->update(images);
    status_label->setText(QString());
    send_button->setEnabled(true);
}

void ZUVEFeedbackWindow::cancel() {
    close();
}

// Takes images in pasted order until the limit is reached. With room for 2 and 5 pasted, the first
// 2 are added and the status line says 3 were not. An empty paste leaves the status line as it
// was.
void ZUVEFeedbackWindow::addScreenshots(const QList<QImage>& pasted) {
    const int n = int(pasted.size());
    if (n == 0) return;
    const int room = screenshotLimit - int(images.size());
    const QString limitWords = QStringLiteral("Up to ") + QString::number(screenshotLimit) +
                               QStringLiteral(" screenshots per report — ");
    if (room < 1) {
        status_label->setText(limitWords + QStringLiteral("nothing was added."));
        return;
    }
    for (int i = 0; i < std::min(n, room); ++i) images << pasted[i];
    images_container->update(images);
    status_label->setText(n > room ? limitWords + QString::number(n - room) + QStringLiteral(" were not added.")
                                   : QString());
}

void ZUVEFeedbackWindow::removeScreenshot(int index) {
    // An index outside the current list is ignored.
    if (index < 0 || index >= images.size()) return;
    images.removeAt(index);
    images_container->update(images);
}

ValueMap ZUVEFeedbackWindow::buildPayload(const std::string& message, const QList<QImage>& images) {
    std::vector<std::optional<Bytes>> pngs;
    // Each image gives one entry, empty if it could not be encoded, so positions match the image
    // list.
    for (const QImage& image : images) pngs.push_back(pngData(image));
    return buildWindowReportPayload(message, pngs);
}

void ZUVEFeedbackWindow::send() {
    const std::string text = platform::trimmingWhitespaceAndNewlines(message_view->toPlainText().toStdString());
    // Text of only whitespace counts as empty, but a screenshot alone is enough to send.
    if (text.empty() && images.isEmpty()) {
        status_label->setText(QStringLiteral("Add a message or a screenshot first."));
        return;
    }
    // Nothing goes into an outbox that no service will ever empty.
    if (!feedbackOn()) {
        status_label->setText(QStringLiteral("Feedback is off: no feedback service is set up."));
        return;
    }
    // Prevents a second submission of the same form while this one is under way.
    send_button->setEnabled(false);
    status_label->setText(QStringLiteral("Sending…"));
    // Milliseconds since the clock's epoch, with the fraction kept: 1.5 seconds gives 1500.0. The
    // log line below cuts the fraction off.
    const double id =
        std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count() * 1000.0;
    ValueMap payload = buildPayload(text, images);
    VT_LOG("📨 Feedback submitted (id " + std::to_string(static_cast<std::int64_t>(id)) + ", " +
           std::to_string(images.size()) + " screenshot(s))");
    // An injected queue takes precedence over the shared one.
    ZUVEFeedbackQueue& outbox = queue ? *queue : ZUVEFeedbackQueue::shared();
    // Delivery can be reported after the window is gone; the result is then dropped without
    // touching it.
    outbox.submit(std::move(payload), id, [weak = QPointer<ZUVEFeedbackWindow>(this)](const ZUVEFeedbackDelivery& d) {
        if (weak) weak->handleDelivery(d);
    });
}

void ZUVEFeedbackWindow::handleDelivery(const ZUVEFeedbackDelivery& delivery) {
    switch (delivery.kind) {
        case ZUVEFeedbackDelivery::Kind::delivered:
            status_label->setText(QStringLiteral("Thanks! Your feedback was sent."));
            // The delay leaves time to read the message. Send remains off meanwhile, and the next
            // show() enables it.
            closeLater(deliveredCloseDelay);
            break;
        case ZUVEFeedbackDelivery::Kind::queued:
            status_label->setText(QStringLiteral("You’re offline — your feedback is queued and will be sent "
                                                 "automatically when you’re back online."));
            closeLater(queuedCloseDelay);
            break;
        case ZUVEFeedbackDelivery::Kind::failedPermanent: {
            // Only this outcome keeps the form open, with text and screenshots still in place, so
            // the user can send again.
            send_button->setEnabled(true);
            status_label->setText(QString());
            const QString title = QStringLiteral("Could not send feedback");
            const QString message = QString::fromStdString(delivery.reason);
            if (showAlert) {
                showAlert(this, title, message);
            } else {
                auto* alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
                alert->setAttribute(Qt::WA_DeleteOnClose);
                alert->setWindowModality(Qt::WindowModal);
                // open() returns at once, unlike exec(), so the delivery callback is not held up;
                // the box deletes itself when closed.
                alert->open();
            }
            break;
        }
    }
}

void ZUVEFeedbackWindow::closeLater(double seconds) {
    // The timer does not keep the window alive, so it checks that the window still exists when it
    // fires.
    platform::onMainAfter(platform::Duration(seconds), [weak = QPointer<ZUVEFeedbackWindow>(this)] {
        if (weak) weak->close();
    });
}

}  // namespace vt
