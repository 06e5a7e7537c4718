// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/RemoteHistories.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Platform/Dispatch/Clock.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Store/SyncStore.h"

namespace vt {

// Moves edit histories between received data and the local per-photo history. Merging skips to the
// next record when nothing was taken over, and otherwise uses the photo's row to find the image
// whose thumbnails need refreshing. Settings can also be read from a document and queued as a new
// version, after a comparison with the versions already there.
void RemoteHistories::merge(const std::vector<VTAssetHistoryRecord>& records, SyncStore& store) {
    for (const VTAssetHistoryRecord& record : records) {
        if (!RawEditHistory::mergeReceivedVersions(record.versions, record.assetID)) continue;
        auto row = store.asset(record.assetID);
        if (row && *row) RawEditHistory::refreshThumbnails(std::filesystem::path((*row)->rootPath) / (*row)->relativePath);
    }
}

RawDevelopClipboard::Payload RemoteHistories::developPayload(const std::optional<std::string>& xml) {
    std::optional<XMPMetadata> parsed;
    if (xml && !xml->empty()) parsed = XMPParser().parse(*xml);
    return RawDevelopClipboard::payloadFromXMP(parsed.value_or(XMPMetadata{}));
}

bool RemoteHistories::recordVersion(const RawDevelopClipboard::Payload& payload, const std::filesystem::path& image,
                                    const std::optional<std::string>& origin, const platform::Picture& snapshot) {
    // Sorted keys give equal settings the same text, so comparing strings is enough. The snapshot
    // and the date take no part in the comparison.
    const std::optional<std::string> encoded = payload.sortedJSONData();
    for (const RawEditHistory::Version& version : RawEditHistory::versions(image)) {
        if (version.origin != origin) continue;
        // A version that cannot be encoded never counts as the same settings.
        const std::optional<std::string> existing = version.payload.sortedJSONData();
        if (existing && encoded && *existing == *encoded) return false;
    }
    // Taken before queueing, so the version carries the time of this call and not the time the
    // queue gets to it.
    const Date savedAt = platform::Clock::current().now();
    // Everything is captured by value, because the references passed in may no longer be valid
    // when the block runs.
    RawEditHistory::queue()->async([image, savedAt, payload, origin, snapshot] {
        RawEditHistory::record(image, savedAt, payload, origin, snapshot);
    });
    return true;
}

}  // namespace vt
