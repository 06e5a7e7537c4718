// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackContext.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Security/Entitlements.h"
#include "Utils/Logging/FileLogger.h"

#include <unicode/uloc.h>

#include <cmath>
#include <fstream>
#include <mutex>

#include <unistd.h>

#ifndef VANTREL_FEEDBACK_CHANNEL
// A build may define this itself; feedbackBuildChannel compares it with "beta" before it looks at
// the entitlements.
#define VANTREL_FEEDBACK_CHANNEL ""
#endif
#ifndef VANTREL_REPOSITORY_URL
#define VANTREL_REPOSITORY_URL ""
#endif

namespace vt {

namespace fs = std::filesystem;

namespace {

// How much of the log's end is read: enough for 2000 characters after redaction.
constexpr std::streamoff logTailReadBytes = 64 * 1024;

// The mask keeps the top two bits, which are 10 in every UTF-8 byte that continues a sequence.
bool isContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at i, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A
    // continuation byte, or one from 0xF8 up, matches no pattern and gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Must come before the loop, which reads up to n - 1 bytes further. A sequence cut off by the
    // end of the text is invalid too.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if (!isContinuationByte(static_cast<unsigned char>(s[i + k]))) return 0;
    if (n == 2 && c < 0xC2) return 0;  // overlong
    if (n == 3) {
        const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return 0;  // overlong, surrogate
    }
    if (n == 4) {
        const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        // Refuses overlong forms after 0xF0 and values above U+10FFFF, the last code point, which
        // is encoded F4 8F BF BF.
        if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90)) return 0;
    }
    return n;
}

// The characters a URI scheme may contain. That a scheme starts with a letter is checked by
// redactedForFeedback.
bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Brackets and commas do not end an address, so those that follow a path are removed along with
// it. The cast is needed because isspace is undefined for negative char values.
bool endsAddress(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// Truncated to an integer, in the C locale whatever the process locale is.
std::string whole(double v) {
    // NaN and infinity become "0", because converting them to an integer is undefined.
    return std::isfinite(v) ? std::to_string(static_cast<long long>(std::trunc(v))) : "0";
}

// Gives for example "1440x900@2x"; a scale of 1.5 is truncated and shows as 1.
std::string screenText(const FeedbackScreen& screen) {
    return whole(screen.width) + "x" + whole(screen.height) + "@" + whole(screen.scale) + "x";
}

// Reads the shared folder and selection models. Only last path components go in, so the place of
// the folder or image on disk stays out.
ValueMap browserState() {
    ValueMap browser;
    FolderManager& folders = FolderManager::shared();
    browser["items"] = Value(static_cast<std::int64_t>(folders.filteredItems().get().size()));
    browser["subfolders"] = Value(folders.includeSubfolders().get());
    browser["thumbnail_size"] = Value(platform::UserDefaults::standard().doubleValue("thumbnailSize"));
    if (const auto& folder = folders.currentDirectory().get())
        browser["folder"] = Value(platform::lastPathComponent(*folder));
    if (const auto image = SelectionManager::shared().selectedImageFile()) {
        ValueMap selected;
        selected["name"] = Value(image->url().filename().string());
        selected["ext"] = Value(platform::lowercaseExtension(image->url()));
        // The size is left out when none has been cached.
        if (image->cachedSize)
            selected["size"] = Value(whole(image->cachedSize->width) + "x" + whole(image->cachedSize->height));
        selected["xmp"] = Value(image->hasXMPSidecar);
        browser["selected"] = Value(std::move(selected));
    }
    return browser;
}

}  // namespace

FeedbackEnvironment& FeedbackEnvironment::shared() {
    // Never deleted, so it can still be used while other statics are destroyed at exit.
    static auto* environment = new FeedbackEnvironment();
    return *environment;
}

std::string feedbackAppVersion() {
    const ValueMap info = platform::Bundle::infoDictionary();
    if (auto found = info.find("CFBundleShortVersionString"); found != info.end())
        if (const std::string* text = found->second.asString()) return *text;
    return "unknown";
}

std::string feedbackBundleIdentifier() {
    std::string identifier = platform::Bundle::identifier();
    return identifier.empty() ? fallbackBundleIdentifier : identifier;
}

std::string feedbackBuildChannel() {
    // The language runs this initializer once even when several threads arrive together, and later
    // calls only copy the result.
    static const std::string channel = [] {
        if (std::string_view(VANTREL_FEEDBACK_CHANNEL) == "beta") return std::string("beta");
        const auto entitlements = platform::Entitlements::forCurrentProcess();
        if (!entitlements || entitlements->empty()) return std::string("dev");
        // An entitlement that is present but false, or not a boolean, does not make a development
        // build.
        if (auto allow = entitlements->find("com.apple.security.get-task-allow");
            allow != entitlements->end() && allow->second.asBool().value_or(false))
            return std::string("dev");
        return std::string("release");
    }();
    return channel;
}

std::string feedbackRepositoryURL() {
    return VANTREL_REPOSITORY_URL;
}

std::string feedbackHostName() {
    // The buffer is zeroed and its last byte withheld from gethostname, so the name is terminated
    // even if it was cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

// Two passes over the text: the first copies it to `cut` with the addresses shortened, the second
// copies that to `out` with the home folder replaced. The home folder is compared as plain text,
// without a look at the disk.
std::string redactedForFeedback(std::string_view text, const fs::path& home) {
    // Addresses first, so that a home folder inside one goes with its path.
    std::string cut;
    cut.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t mark = text.find("://", i);
        if (mark == std::string_view::npos) {
            cut.append(text.substr(i));
            break;
        }
        std::size_t schemeStart = mark;
        while (schemeStart > i && isSchemeChar(text[schemeStart - 1])) --schemeStart;
        while (schemeStart < mark && !std::isalpha(static_cast<unsigned char>(text[schemeStart]))) ++schemeStart;
        if (schemeStart == mark) {  // no scheme: not an address
            cut.append(text.substr(i, mark + 3 - i));
            i = mark + 3;
            continue;
        }
        std::size_t end = mark + 3;
        while (end < text.size() && !endsAddress(text[end])) ++end;
        // The authority ends at the first "/", "?" or "#". From "user:pw@host:8080/a" this leaves
        // "user:pw@host:8080", and dropping everything up to the last "@" leaves "host:8080": the
        // port stays, the user part goes.
        std::string_view authority = text.substr(mark + 3, end - mark - 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        // Copies the text before the address together with its scheme and "://"; after the
        // authority the rest of the address is skipped.
        cut.append(text.substr(i, mark + 3 - i));
        cut.append(authority);
        i = end;
    }

    // Normalized and without a trailing slash, so the search finds the folder both alone and as
    // the start of a longer path.
    const std::string homeText = home.lexically_normal().string();
    const std::string trimmedHome =
        homeText.size() > 1 && homeText.back() == '/' ? homeText.substr(0, homeText.size() - 1) : homeText;
    if (trimmedHome.size() < 2) return cut;  // "/" or nothing: no folder of the user's own
    std::string out;
    out.reserve(cut.size());
    std::size_t from = 0;
    for (std::size_t at = cut.find(trimmedHome); at != std::string::npos; at = cut.find(trimmedHome, from)) {
        const std::size_t after = at + trimmedHome.size();
        // Tells the folder from a longer name that begins the same way: with a home of "/home/me",
        // "/home/me/a" becomes "~/a", while "/home/me2" is left alone.
        const bool whole = after == cut.size() || cut[after] == '/' ||
                           !(std::isalnum(static_cast<unsigned char>(cut[after])) || cut[after] == '.' ||
                             cut[after] == '_' || cut[after] == '-');
        out.append(cut, from, at - from);
        out.append(whole ? "~" : trimmedHome);
        // The search resumes behind the match whether or not it was replaced, so the loop always
        // advances.
        from = after;
    }
    out.append(cut, from, std::string::npos);
    return out;
}

std::optional<std::string> feedbackLogTail(const fs::path& log, std::size_t characters) {
    // Opened at its end, so the first position read is the file's size.
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    // A log of 100 KiB is read from 36 KiB on, a shorter one than 64 KiB from its start.
    const std::streamoff start = std::max<std::streamoff>(0, size - logTailReadBytes);
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    // Fails when fewer bytes arrive than were measured, for instance because the log was shortened
    // in between; there is no tail then.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    std::string_view view(bytes);
    // Starting after a newline also drops a UTF-8 sequence that the cut split, which would fail
    // the check below. If the part read has no newline, nothing is kept and the tail is empty.
    if (start > 0) {
        // Begin at a whole line: a cut-off address would escape redaction.
        const std::size_t newline = view.find('\n');
        view.remove_prefix(newline == std::string_view::npos ? view.size() : newline + 1);
    }
    // One malformed sequence rejects the whole tail.
    for (std::size_t i = 0; i < view.size();) {
        const std::size_t n = sequenceLength(view, i);
        if (n == 0) return std::nullopt;
        i += n;
    }
    const std::string redacted = redactedForFeedback(view, platform::Paths::home());
    // The last `characters` code points.
    std::size_t count = 0, at = redacted.size();
    // Steps back byte by byte and counts only the bytes that begin a code point, so the cut falls
    // on a whole one. For "aé" and a count of 1, the last byte is passed over, the one before it
    // counts, and "é" is returned.
    while (at > 0 && count < characters) {
        --at;
        if (!isContinuationByte(static_cast<unsigned char>(redacted[at]))) ++count;
    }
    return redacted.substr(at);
}

ValueMap feedbackContext() {
    ValueMap context;
    context["version"] = Value(feedbackAppVersion());
    context["appName"] = Value(feedbackAppName);
    context["bundle"] = Value(feedbackBundleIdentifier());
    context["locale"] = Value(std::string(uloc_getDefault()));
    const FeedbackEnvironment& environment = FeedbackEnvironment::shared();
    // A missing callback, no answer or an empty layout leaves the member out instead of sending a
    // blank one.
    if (environment.keyboardLayout)
        if (auto layout = environment.keyboardLayout(); layout && !layout->empty()) context["keyboard"] = Value(*layout);
    if (environment.mainScreen)
        if (auto screen = environment.mainScreen()) context["screen"] = Value(screenText(*screen));
    context["browser"] = Value(browserState());
    // Already redacted by feedbackLogTail, so it goes in unchanged.
    if (auto tail = feedbackLogTail(FileLogger::shared().logFileURL(), 2000)) context["log_tail"] = Value(*tail);
    return context;
}

ValueMap mergedFeedbackContext(const std::string& source, bool withHost) {
    ValueMap context;
    context["source"] = Value(source);
    if (withHost) context["host"] = Value(feedbackHostName());
    context["repo"] = Value(feedbackRepositoryURL());
    context["appName"] = Value(feedbackAppName);
    context["bundle"] = Value(feedbackBundleIdentifier());
    // The temporary map lives until the loop ends, so its values can be moved out. Members with
    // the same key are overwritten; "source", "host" and "repo" are not among the keys
    // feedbackContext sets and so survive.
    for (auto& [key, value] : feedbackContext()) context[key] = std::move(value);
    return context;
}

// Unlike a crash report, this one includes the computer's name.
ValueMap paletteReportContext() {
    return mergedFeedbackContext("palette", true);
}

}  // namespace vt
