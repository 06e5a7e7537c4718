// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Crash/CrashReport.h"

#include "Feedback/Crash/CrashHandlers.h"
#include "Feedback/FeedbackContext.h"
#include "Feedback/FeedbackReportPayload.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/FileLogger.h"
#include "Utils/Logging/Log.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vt {

namespace {

// This limit and the next count grapheme clusters, not bytes, because firstCharacters does the
// cutting.
constexpr std::size_t messageCharacters = 180;
constexpr std::size_t stackCharacters = 60000;
constexpr int logTailCharacters = 4000;

// The function-local static is built on first use, so a setter that runs early in the launch finds
// it ready. The setter, the query and the queued question all share this one object.
CrashReportConsentPrompt& consentPrompt() {
    static CrashReportConsentPrompt prompt;
    return prompt;
}

// Converts with no destination, so ICU only measures and validates. Well-formed text then ends in
// a buffer overflow status, which counts as success here, while malformed bytes give a different
// error and so false.
bool isUTF8(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

// The first `count` grapheme clusters of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    if (text.size() <= count) return text;  // never more characters than bytes
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text comes back whole, not cut.
    if (U_FAILURE(status) || !breaks) return text;
    breaks->setText(unicode);
    int32_t end = breaks->first();
    // Each step moves to the next cluster boundary. With "e", a combining accent and "x" and a
    // count of 1, the end moves from 0 to 2, so the accent stays with its letter. DONE means the
    // text has no more than the allowed clusters.
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    std::string out;
    // The boundaries are UTF-16 offsets, so the cut is made in the ICU string and not in the UTF-8
    // bytes.
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

// For "\n\nSIGSEGV\n" the start moves from 0 to 1 to 2, where the line ends at 9 and "SIGSEGV" is
// returned. A line of spaces counts as non-empty.
std::string firstNonEmptyLine(const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::size_t to = end == std::string::npos ? text.size() : end;
        if (to > from) return text.substr(from, to - from);
        from = to + 1;
    }
    return "crash";
}

std::string shortVersionOrQuestionMark() {
    const ValueMap info = platform::Bundle::infoDictionary();
    if (auto found = info.find("CFBundleShortVersionString"); found != info.end())
        if (const std::string* text = found->second.asString()) return *text;
    return "?";
}

// An empty file gives an empty string, not none, so the caller has to test for both.
std::optional<std::string> readNote(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Deletes the note before the payload is built, so a crash further down cannot make the next
// launch send the same note again. From here on the text lives only in memory. If the removal
// fails, the error is ignored and the note is still submitted.
void submitNote(const fs::path& path, const std::string& note, ZUVEFeedbackQueue& queue) {
    std::error_code ignored;
    fs::remove(path, ignored);
    ValueMap payload = crashReportPayload(note);
    // The submission's id is the current time in seconds, with its fraction.
    const double id = std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count();
    queue.submit(std::move(payload), id, [](const ZUVEFeedbackDelivery&) {});
    VT_BLOG("💥 Crash of the previous session sent to the feedback service: " + firstNonEmptyLine(note));
}

}  // namespace

// An empty function takes the prompt away again, and later notes then wait as if none had been
// set.
void setCrashReportConsentPrompt(CrashReportConsentPrompt prompt) {
    consentPrompt() = std::move(prompt);
}

bool hasCrashReportConsentPrompt() {
    return bool(consentPrompt());
}

// Redaction comes before any cutting: a limit that fell inside the home folder's path would leave
// a piece that no longer matches and so stays readable. Main thread, because the merged context
// reads the browser's models.
ValueMap crashReportPayload(const std::string& note) {
    const fs::path home = platform::Paths::home();
    const std::string redacted = redactedForFeedback(note, home);
    // False leaves the computer's name out of crash reports.
    ValueMap context = mergedFeedbackContext("crash", false);
    // The merged context already carries the current log's tail. The previous run's tail replaces
    // it, since that is the log that leads up to the crash; when there is none, the current one
    // stays.
    if (auto tail = FileLogger::shared().previousLogTail(logTailCharacters))
        context["log_tail"] = Value(redactedForFeedback(*tail, home));
    ValueMap payload = feedbackReportPayload(
        "error", shortVersionOrQuestionMark(),
        "CRASH: " + firstCharacters(firstNonEmptyLine(redacted), messageCharacters), std::move(context));
    payload["stack"] = Value(firstCharacters(redacted, stackCharacters));
    return payload;
}

void sendPendingCrashReport(CrashReportServices services) {
    const auto path = crashNoteURL();
    if (!path) return;
    const auto note = readNote(*path);
    if (!note || note->empty() || !isUTF8(*note)) return;

    // Both objects are captured by pointer in the queued question below, so services passed in
    // must live until the user has answered.
    platform::UserDefaults& defaults = services.defaults ? *services.defaults : platform::UserDefaults::standard();
    ZUVEFeedbackQueue& queue = services.queue ? *services.queue : ZUVEFeedbackQueue::shared();
    // A missing key becomes a value that matches neither choice and so leads to the question.
    const std::string consent = defaults.string(crashReportConsentKey).value_or("");
    if (consent == "always") {
        submitNote(*path, *note, queue);
        return;
    }
    if (consent == "never") {
        std::error_code ignored;
        fs::remove(*path, ignored);
        return;
    }
    if (!consentPrompt()) return;  // nobody to ask: the note waits for a launch that can

    // After launch, so that the question comes over the windows, not before them.
    platform::onMain([path = *path, note = *note, queue = &queue, defaults = &defaults] {
        // Looked up again because the prompt may have changed since the task was queued. The copy
        // keeps the function alive if it is replaced while it runs.
        const CrashReportConsentPrompt prompt = consentPrompt();
        if (!prompt) return;
        // Only the text shown is redacted here; the raw note goes on to submitNote, whose payload
        // does its own redaction.
        const std::string details = firstCharacters(redactedForFeedback(note, platform::Paths::home()), stackCharacters);
        prompt(details, [path, note, queue, defaults](CrashReportAnswer answer) {
            // The choice is stored only when asked for; otherwise the key is left as it was and
            // the next crash asks again.
            if (answer.always) defaults->set(crashReportConsentKey, Value(answer.send ? "always" : "never"));
            if (answer.send) {
                submitNote(path, note, *queue);
            } else {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        });
    });
}

}  // namespace vt
