// SPDX-License-Identifier: GPL-3.0-or-later
// Exchanging an asset's versions with library sync and the shared-folder exchange.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Metadata/Text/UnicodeText.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"
#include "Utils/Logging/Log.h"

#include <unordered_set>

namespace fs = std::filesystem;

namespace vt::RawEditHistory {

// Converts stored versions to and from the form exchanged by sync. Sending lists an asset's
// versions with their payloads as sorted JSON. Receiving compares keys against that same list,
// writes the versions not yet known as new files, then prunes the folder and tells the installed
// hook. A version that cannot be converted or written is skipped without stopping the others.
std::vector<VTHistoryVersion> versionsForSync(const UUID& assetID) {
    std::vector<VTHistoryVersion> exchanged;
    for (StoredVersion& version : storedVersions(assetID)) {
        std::optional<std::string> payload = version.payload.sortedJSONData();
        if (!payload || !isValidUTF8(*payload)) continue;
        exchanged.push_back(VTHistoryVersion{version.savedAt, std::move(version.origin), std::move(*payload)});
    }
    return exchanged;
}

bool mergeReceivedVersions(const std::vector<VTHistoryVersion>& received, const UUID& assetID) {
    if (received.empty()) return false;
    const URL target = assetFolder(assetID);
    std::unordered_set<std::string> known;
    // Local keys are taken from the exchanged form, so both sides of the comparison are built from
    // the same type.
    for (const VTHistoryVersion& local : versionsForSync(assetID)) known.insert(local.dedupeKey());

    int written = 0;
    for (const VTHistoryVersion& version : received) {
        if (known.count(version.dedupeKey())) continue;
        if (!isValidUTF8(version.payload)) continue;
        Result<RawDevelopClipboard::Payload> payload = RawDevelopClipboard::Payload::fromJSON(version.payload);
        if (!payload) continue;

        std::error_code ec;
        // Done only once a version is ready to be written, so a batch of known or unreadable
        // versions creates no folder. A folder that already exists is not an error.
        fs::create_directories(target, ec);
        if (ec) {
            VT_BLOG("⚠️ history: received version not written — " + ec.message());
            continue;
        }
        // The file is encoded anew from the parsed payload; the received text itself is never
        // written.
        Result<std::string> encoded = StoredVersion{version.savedAt, std::move(*payload), version.origin}.encodedJSON();
        if (!encoded) {
            VT_BLOG("⚠️ history: received version not written — " + encoded.error().message);
            continue;
        }
        // The file name is based on the time the version was saved, not on when it arrived.
        Result<URL> file = detail::writeNewVersionFile(target, detail::fileMilliseconds(version.savedAt), *encoded);
        if (!file) {
            VT_BLOG("⚠️ history: received version not written — " + file.error().message);
            continue;
        }
        ++written;
    }
    if (written == 0) return false;

    // Pruning comes before the hook, so a listener that reads the history sees what was kept. The
    // total logged below is also counted after it.
    prune(target);
    VT_BLOG("🕘 history: " + std::to_string(written) + " versions merged into " + assetID.string().substr(0, 8) + " (" +
            std::to_string(storedVersions(assetID).size()) + " in all)");
    if (const HistoryChangedHook hook = detail::historyChangedHook()) hook(assetID);
    return true;
}

}  // namespace vt::RawEditHistory
