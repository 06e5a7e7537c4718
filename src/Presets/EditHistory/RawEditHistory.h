// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/Picture.h"
#include "Presets/EditHistory/RawEditHistoryServices.h"
#include "Presets/EditHistory/RawEditHistoryVersion.h"
#include "VTLibraryKit/Records/VTHistoryVersion.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The per-image edit history: earlier develop states of each image, one JSON file (and an
// optional PNG thumbnail) per version under Application Support "Plumbrook/EditHistory".
// An image's folder is named after its library asset ID when one is known, else after a
// hash of its path. Process-wide tables, queues and hooks; there are no instances.
namespace vt::RawEditHistory {

using URL = std::filesystem::path;

// A folder holds at most this many versions after every recording and merge.
inline constexpr std::size_t maxVersions = 20;
// Long edge of the thumbnails rendered for versions that lack one.
inline constexpr int thumbnailPixelSize = 320;

// Serial queues "com.plumbrook.editHistory" (recording, reverts) and
// "com.plumbrook.editHistory.thumbs" (thumbnail rendering), utility quality of service.
const platform::QueuePtr& queue();
const platform::QueuePtr& thumbnailQueue();

// --- Hooks library sync installs at its start (once, before it records or merges) ---

using AssetIDResolver = std::function<std::optional<UUID>(const URL& image)>;
using HistoryChangedHook = std::function<void(const UUID& assetID)>;
// Replaces the default resolver (sidecarAssetID). Called outside every lock of the history;
// may block briefly.
void setAssetIDResolver(AssetIDResolver resolver);
// Called with the asset ID after a recording or merge into an asset folder; must return at once.
void setHistoryChangedHook(HistoryChangedHook hook);
// The neighbouring services (see RawEditHistoryServices).
void setServices(RawEditHistoryServices services);
// Whether every neighbouring service is set.
bool hasServices();

// --- Keys and names ---

// Application Support/Plumbrook/EditHistory.
URL rootFolder();
// 64-bit FNV-1a of the bytes, from the basis 0x14650fb0739d0383.
std::uint64_t pathHash(std::string_view text);
// Root + "%016llx" of the hash of the image's standardized path (whether or not it exists).
URL pathHashFolder(const URL& image);
// Root + the asset ID's upper-case canonical text.
URL assetFolder(const UUID& assetID);
// The cached asset ID of the image, else the resolver's answer (cached when found).
std::optional<UUID> assetID(const URL& image);
// The default resolver: "vt:AssetID" of the image's sidecar, trimmed, as a UUID.
std::optional<UUID> sidecarAssetID(const URL& image);
// The folder the image's history is read from now: with an asset ID its asset folder (after
// folding the path-keyed folder into it), else the path-keyed folder.
URL folder(const URL& image);
// First free name for that moment: "%016llx" of its milliseconds since 1970 (0 before 1970),
// then the next 63 milliseconds, then a random UUID, each + ".json". A name of the moment
// below one that is taken is not reused, so later saves always sort after earlier ones.
URL versionFileURL(const URL& folder, Date savedAt);

// --- Store ---

// Writes one version (and its thumbnail when `snapshot` is not null), prunes, logs and tells
// library sync. Callers submit it to queue(), never run it on their own thread.
void record(const URL& image, Date savedAt, const RawDevelopClipboard::Payload& payload,
            const std::optional<std::string>& origin, const platform::Picture& snapshot = {});
// The image's versions, newest first.
std::vector<Version> versions(const URL& image);
// The versions in that asset's folder only, newest first.
std::vector<StoredVersion> storedVersions(const UUID& assetID);
// Keeps the newest maxVersions versions of the folder, deleting older ones with their PNGs.
void prune(const URL& folder);
// Moves a history folder's files into another folder, at most once per source per run.
void rekeyFolder(const URL& source, const URL& destination);
// After a rename: forgets the old path's asset ID and moves a path-keyed history along.
void moveHistory(const URL& oldImage, const URL& newImage);
// Queues, once per image at a time, rendering the thumbnails its versions lack.
void refreshThumbnails(const URL& image);
// The queued job of refreshThumbnails; `imagePath` is the image's standardized path.
void renderMissingThumbnails(const std::string& imagePath, const URL& image);

// --- Revert and settings helpers ---

// The develop settings in the image's sidecar; the converter's defaults without one.
RawDevelopClipboard::Payload currentPayload(const URL& image);
// RawDevelopClipboard.apply with "APPLY_DEVELOP" and an empty detail text.
void applyDevelop(const RawDevelopClipboard::Payload& payload, const std::vector<URL>& images);
// Submits revert to queue() and returns.
void revertAsync(const StoredVersion& version, const URL& image, const platform::Picture& snapshot = {});
// Keeps the current state as a version unless it is one already, then applies the version.
void revert(const URL& image, const platform::Picture& snapshot, const StoredVersion& version);

// --- Exchange with library sync and shared folders (on the caller's queue) ---

// The asset's stored versions with compact sorted-key payload texts, newest first.
std::vector<VTHistoryVersion> versionsForSync(const UUID& assetID);
// Writes the received versions not known locally into the asset's folder; true when at least
// one was written.
bool mergeReceivedVersions(const std::vector<VTHistoryVersion>& received, const UUID& assetID);

// Test hook: empties the tables and puts back the default resolver, no hook, no services.
void resetForTesting();

}  // namespace vt::RawEditHistory
