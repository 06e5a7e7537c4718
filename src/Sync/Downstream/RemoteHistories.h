// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Image/Picture.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class SyncStore;

// Edit histories exchanged with other devices: received history records merged into the
// local per-photo history, and develop settings about to be lost kept as history versions.
class RemoteHistories {
public:
    RemoteHistories() = delete;

    // Merges each record's unknown versions; a photo that gained one and has a store row gets
    // its history thumbnails rendered anew.
    static void merge(const std::vector<VTAssetHistoryRecord>& records, SyncStore& store);

    // The develop settings of a document; the neutral settings without one or when it does
    // not parse.
    static RawDevelopClipboard::Payload developPayload(const std::optional<std::string>& xml);

    // Queues the settings as a new version of the photo's history, unless a version of the
    // same origin holds the same settings already. True when one was queued (not awaited).
    static bool recordVersion(const RawDevelopClipboard::Payload& payload, const std::filesystem::path& image,
                              const std::optional<std::string>& origin, const platform::Picture& snapshot = {});
};

}  // namespace vt
