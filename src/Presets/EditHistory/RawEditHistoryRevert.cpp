// SPDX-License-Identifier: GPL-3.0-or-later
// Reverting an image to a version, and the settings reader and applier that Paste Special
// and the settings clipboard share with it.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Platform/Dispatch/Clock.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cstdio>

namespace vt::RawEditHistory {

namespace {

// "2025-01-31 09:15:02 +0000": the moment in UTC, whole seconds.
std::string dateDescription(Date date) {
    using namespace std::chrono;
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const hh_mm_ss time{floor<seconds>(date - day)};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d +0000", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

}  // namespace

RawDevelopClipboard::Payload currentPayload(const URL& image) {
    const RawEditHistoryServices services = detail::services();
    const std::optional<XMPMetadata> metadata =
        services.sidecarMetadata ? services.sidecarMetadata(image) : std::nullopt;
    if (!metadata) return RawDevelopClipboard::payloadFromXMP(std::optional<CameraRawSettings>());
    return RawDevelopClipboard::payloadFromXMP(*metadata);
}

void applyDevelop(const RawDevelopClipboard::Payload& payload, const std::vector<URL>& images) {
    const RawEditHistoryServices services = detail::services();
    if (services.applyDevelop) services.applyDevelop(payload, images, "APPLY_DEVELOP", "");
}

void revertAsync(const StoredVersion& version, const URL& image, const platform::Picture& snapshot) {
    queue()->async([version, image, snapshot] { revert(image, snapshot, version); });
}

void revert(const URL& image, const platform::Picture& snapshot, const StoredVersion& version) {
    const std::string imageName = detail::fileName(image);
    const RawDevelopClipboard::Payload current = currentPayload(image);
    const std::optional<std::string> currentJSON = current.sortedJSONData();
    const std::vector<Version> listed = versions(image);
    const bool alreadyKept = currentJSON && std::any_of(listed.begin(), listed.end(), [&](const Version& v) {
                                 const std::optional<std::string> json = v.payload.sortedJSONData();
                                 return json && *json == *currentJSON;
                             });
    if (!alreadyKept) {
        // Recorded here, on the history queue, before the version is applied: a second revert
        // queued behind this one then finds the state kept and does not keep it twice, even
        // while the sidecar write of this one is still on its way.
        record(image, platform::Clock::current().now(), current, std::nullopt, snapshot);
        VT_BLOG("🕘 history: current state of " + imageName + " kept as a version before revert");
    }
    applyDevelop(version.payload, {image});
    VT_BLOG("🕘 history: " + imageName + " reverted to the version of " + dateDescription(version.savedAt));
}

}  // namespace vt::RawEditHistory
