// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackDelivery.h"
#include "Platform/Foundation/Value.h"

#include <QImage>
#include <QList>
#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vt {

class ZUVEFeedbackImageWell;
class ZUVEFeedbackQueue;

// The classic feedback form: a message and up to six pasted screenshots, sent as one report
// through the outbox. One shared window, opened by "Send Feedback…"; closing keeps it, and
// every show starts from an empty form. Main thread.
class ZUVEFeedbackWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int screenshotLimit = 6;
    static constexpr double deliveredCloseDelay = 0.8;
    static constexpr double queuedCloseDelay = 1.8;

    static ZUVEFeedbackWindow& shared();
    explicit ZUVEFeedbackWindow(QWidget* parent = nullptr);

    // Where reports go and how refusals are shown; the shared outbox and a warning box
    // (a sheet on this window) unless replaced. With feedback off nothing is sent.
    ZUVEFeedbackQueue* queue = nullptr;
    std::function<void(QWidget* window, const QString& title, const QString& message)> showAlert;
    std::function<bool()> feedbackIsOn;

    void show();
    void reset();
    void cancel();
    void send();
    void addScreenshots(const QList<QImage>& pasted);
    void removeScreenshot(int index);
    void handleDelivery(const ZUVEFeedbackDelivery& delivery);
    static ValueMap buildPayload(const std::string& message, const QList<QImage>& images);

    QPlainTextEdit* message_view = nullptr;
    QPlainTextEdit* message_scroll = nullptr;  // the text view scrolls itself
    ZUVEFeedbackImageWell* images_container = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* send_button = nullptr;
    QList<QImage> images;

private:
    bool feedbackOn() const;
    void closeLater(double seconds);
};

}  // namespace vt
