// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackSettings.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Network/HTTPURL.h"
#include "Utils/Logging/Log.h"

#include <cerrno>

namespace vt {

namespace {

// Reads the feedback settings from the user defaults and decides whether they name a usable
// service. Address and key are trimmed before configuredFeedbackService() judges them, so a value
// of blanks counts as unset. registerPackagedFeedbackSettings() supplies fallbacks for these two
// and has to run before the reads that should see them. The device identifier stands apart: it is
// made at the first read that finds none, then kept.
std::string trimmed(const std::string& s) {
    // A fixed set of six characters, so the result does not depend on the locale and bytes of
    // multi-byte characters are not taken for blanks.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    // For " ab " the bounds are 1 and 3, which gives "ab"; for blanks alone they meet and the
    // result is empty.
    return s.substr(b, e - b);
}

}  // namespace

std::string feedbackEndpoint(platform::UserDefaults& defaults) {
    return trimmed(defaults.string(feedbackEndpointKey).value_or(""));
}

std::string feedbackIngestKey(platform::UserDefaults& defaults) {
    return trimmed(defaults.string(feedbackIngestKeyKey).value_or(""));
}

std::string feedbackDeviceId(platform::UserDefaults& defaults) {
    if (auto stored = defaults.string(feedbackDeviceIdKey); stored && !stored->empty()) return *stored;
    std::string fresh = UUID::random().string();
    defaults.set(feedbackDeviceIdKey, fresh);
    return fresh;
}

std::optional<FeedbackService> configuredFeedbackService(platform::UserDefaults& defaults) {
    FeedbackService service{feedbackEndpoint(defaults), feedbackIngestKey(defaults)};
    if (service.baseAddress.empty() || service.ingestKey.empty()) return std::nullopt;
    // The base itself must name a host: "https://" + "/report" would read as host "report".
    const auto base = platform::HTTPURL::parse(service.baseAddress);
    const auto url = platform::HTTPURL::parse(service.baseAddress + "/report");
    if (!base || !url || base->host != url->host) return std::nullopt;
    if (url->scheme != "https" && !url->isLoopback()) return std::nullopt;
    return service;
}

void registerPackagedFeedbackSettings(const std::filesystem::path& file, platform::UserDefaults& defaults) {
    auto text = platform::readFile(file);
    if (!text) {
        if (text.error().code != ENOENT) VT_LOG("📨 Feedback: " + file.string() + " not read: " + text.error().message);
        return;
    }
    auto parsed = platform::parseJSON(*text);
    if (!parsed || !parsed->isMap()) {
        VT_LOG("📨 Feedback: " + file.string() + " ignored: not a JSON object");
        return;
    }
    ValueMap registered;
    // Only these two names are copied, so other members of the file cannot register defaults, and
    // a value that is not a string is left out.
    for (const char* key : {feedbackEndpointKey, feedbackIngestKeyKey})
        if (const Value* value = parsed->find(key); value && value->isString()) registered[key] = *value;
    if (!registered.empty()) defaults.registerDefaults(registered);
}

}  // namespace vt
