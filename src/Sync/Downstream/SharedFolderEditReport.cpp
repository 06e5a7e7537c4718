// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/SharedFolderEditReport.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Downstream/RemoteHistories.h"

namespace vt {

using Report = XMPSyncApplierHooks::ActivityReport;

void SharedFolderEditReport::applied(const std::optional<std::string>& localXML, const std::string& receivedXML,
                                     const std::filesystem::path& image, const std::string& person,
                                     const std::string& folderName, const XMPSyncApplierHooks& hooks) {
    // Both documents go through the same developPayload, so only the develop settings are
    // compared. A difference elsewhere in the XMP adds no history entry.
    const RawDevelopClipboard::Payload local = RemoteHistories::developPayload(localXML);
    const RawDevelopClipboard::Payload received = RemoteHistories::developPayload(receivedXML);
    const auto localJSON = local.sortedJSONData();
    const auto receivedJSON = received.sortedJSONData();
    bool inHistory = false;
    // Equality is tested on sorted JSON, so key order cannot make equal settings differ. If either
    // side yields no JSON the condition holds and the local version is recorded, so a failed
    // comparison does not lose the settings just replaced.
    if (!(localJSON && receivedJSON && *localJSON == *receivedJSON)) {
        // Stays an empty picture when the cache has no tiny image; the version is recorded all the
        // same.
        platform::Picture snapshot;
        if (auto cached = MultiResolutionCache::shared().cachedImage(image, Resolution::tiny)) snapshot = *cached;
        inHistory = RemoteHistories::recordVersion(local, image, std::nullopt, snapshot);
    }
    send(Report{UUID::random(), platform::Clock::current().now(), Report::Kind::applied, image.filename().string(),
                person, folderName, image, inHistory},
         hooks);
}

void SharedFolderEditReport::setAside(const std::string& receivedXML, const std::filesystem::path& image,
                                      const std::string& person, const std::string& folderName,
                                      const std::optional<std::filesystem::path>& conflictCopy,
                                      const XMPSyncApplierHooks& hooks) {
    // The person's name is the origin here, while applied passes none because the settings it
    // records are local.
    const bool inHistory = RemoteHistories::recordVersion(RemoteHistories::developPayload(receivedXML), image, person);
    send(Report{UUID::random(), platform::Clock::current().now(), Report::Kind::setAside, image.filename().string(),
                person, folderName, conflictCopy.value_or(image), inHistory},
         hooks);
}

// Reports are dropped when no receiver is connected, but the callers have already written the
// history by then. The block owns copies of the receiver and the report, so later changes to the
// hooks do not affect it.
void SharedFolderEditReport::send(Report report, const XMPSyncApplierHooks& hooks) {
    if (!hooks.recordActivity) return;
    platform::onMain([record = hooks.recordActivity, report = std::move(report)] { record(report); });
}

}  // namespace vt
