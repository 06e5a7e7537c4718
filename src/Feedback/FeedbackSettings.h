// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

namespace platform {
class UserDefaults;
}

inline constexpr const char* feedbackEndpointKey = "ZUVEFeedbackEndpoint";
inline constexpr const char* feedbackIngestKeyKey = "ZUVEFeedbackIngestKey";
inline constexpr const char* feedbackDeviceIdKey = "ZUVEDeviceId";
// Put beside the executable by a packager to register the two service settings.
inline constexpr const char* packagedFeedbackSettingsFileName = "feedback.json";

// Where reports go. The program has no service of its own built in: the user (or a packager)
// names one, and until then feedback is off.
struct FeedbackService {
    std::string baseAddress;  // joined to "/report" and "/health" as text
    std::string ingestKey;
};

// The endpoint setting, trimmed of whitespace at both ends; empty when unset.
std::string feedbackEndpoint(platform::UserDefaults& defaults);
// The ingest key setting, trimmed the same way; empty when unset.
std::string feedbackIngestKey(platform::UserDefaults& defaults);
// This installation's identifier; a new upper-case UUID is stored when it is unset or empty.
std::string feedbackDeviceId(platform::UserDefaults& defaults);

// The service reports go to, or nothing when feedback is off: the endpoint or the key is
// empty, the endpoint is not an http(s) address with a host, or it is plain http to another
// machine (the key would travel readable).
std::optional<FeedbackService> configuredFeedbackService(platform::UserDefaults& defaults);

// Registers "ZUVEFeedbackEndpoint" and "ZUVEFeedbackIngestKey" from a JSON object in `file`
// as fallbacks (never stored). A missing file is no error; an unreadable one is logged,
// without its contents.
void registerPackagedFeedbackSettings(const std::filesystem::path& file, platform::UserDefaults& defaults);

}  // namespace vt
