// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}
class ZUVEFeedbackQueue;

// "always" sends every note without asking, "never" drops it; absent (or anything else):
// ask after launch.
inline constexpr const char* crashReportConsentKey = "ZUVECrashReportConsent";

inline constexpr const char* crashReportQuestionText = "Vantrel quit unexpectedly last time.";
inline constexpr const char* crashReportSendButton = "Send Report";
inline constexpr const char* crashReportDontSendButton = "Don't Send";
inline constexpr const char* crashReportAlwaysText = "Always do this";

struct CrashReportAnswer {
    bool send = false;
    bool always = false;  // remember the choice ("always" or "never")
};

// Asks the user, application-modal, whether the last run's crash report may be sent. The
// details are the report's text as it would leave (redacted). The answer may come later;
// it is called once, on the main thread.
using CrashReportConsentPrompt =
    std::function<void(const std::string& details, std::function<void(CrashReportAnswer)> answer)>;

// Set by the windowing side at start. Without one, an unanswered note stays for a later
// launch.
void setCrashReportConsentPrompt(CrashReportConsentPrompt prompt);
bool hasCrashReportConsentPrompt();

struct CrashReportServices {
    ZUVEFeedbackQueue* queue = nullptr;          // null: the shared outbox
    platform::UserDefaults* defaults = nullptr;  // null: the standard defaults
};

// The report of one crash note: message "CRASH: " + its first non-empty line (at most 180
// characters), the whole note (at most 60000) as "stack", the previous run's log tail in
// the context; home folder and addresses redacted in all three.
ValueMap crashReportPayload(const std::string& note);

// Reads the previous run's note. With consent "always" it is deleted and submitted at once;
// with "never" deleted; otherwise the question is queued for after launch and the note
// stays until it is answered ("Don't Send" deletes it). A note that cannot be read, is not
// UTF-8 or is empty stays and nothing happens. Main thread.
void sendPendingCrashReport(CrashReportServices services = {});

}  // namespace vt
