// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackPlatformSupport.h"

#include "Feedback/AttachmentImageReader.h"
#include "Feedback/FeedbackContext.h"
#include "Feedback/UI/CrashReportConsentAlert.h"
#include "Feedback/UI/QtAttachmentImageReader.h"
#include "Feedback/UI/XkbKeyboardLayout.h"

#include <QGuiApplication>
#include <QScreen>

namespace vt {

// Fills in the hooks through which the feedback code reaches the windowing side. Installing them
// asks nothing yet: the screen, the keyboard layout and the consent question are looked up each
// time a hook is called.
void installFeedbackPlatformSupport() {
    FeedbackEnvironment& environment = FeedbackEnvironment::shared();
    environment.mainScreen = []() -> std::optional<FeedbackScreen> {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        // Qt's geometry is in device-independent pixels, the points of the report.
        return FeedbackScreen{double(screen->geometry().width()), double(screen->geometry().height()),
                              screen->devicePixelRatio()};
    };
    environment.keyboardLayout = [] { return xkbKeyboardLayout(); };
    setLentImageReader(readAttachmentImageWithQt);
    setCrashReportConsentPrompt([](const std::string& details, std::function<void(CrashReportAnswer)> answer) {
        // The question returns its answer as a value, so the callback has already run by the time
        // this prompt returns.
        answer(askCrashReportConsent(details));
    });
}

}  // namespace vt
