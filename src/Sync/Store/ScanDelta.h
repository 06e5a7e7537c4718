// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What one scan found changed for a file; an entry without bits is a realigned row.
struct ScanChange {
    static constexpr std::int64_t newAsset = 1;  // no stored row matched the file
    static constexpr std::int64_t content = 2;   // the fingerprint differs
    static constexpr std::int64_t moved = 4;     // a known asset arrived from another path
    static constexpr std::int64_t xmp = 8;       // the sidecar digest differs
    static constexpr std::int64_t tiers = 16;    // cached thumbnail tiers not yet uploaded

    std::int64_t rawValue = 0;

    bool contains(std::int64_t bits) const { return (rawValue & bits) == bits && bits != 0; }
    bool isEmpty() const { return rawValue == 0; }
    bool operator==(const ScanChange&) const = default;
};

// One file whose row is to be written.
struct ScanEntry {
    std::filesystem::path url;
    VTSyncStoreLite::AssetRow row;
    ScanChange changes;
    std::optional<std::filesystem::path> sidecarURL;
    std::optional<std::string> previousRootPath;
    std::optional<std::string> previousRelativePath;
};

// A recorded file that is gone.
struct ScanDeletion {
    UUID assetID;
    std::string rootPath;
    std::string relativePath;
};

// The result of scanning one folder, written to the store in one transaction.
struct ScanDelta {
    std::filesystem::path root;
    VTSyncStoreLite::FolderRow folder;
    bool folderIsNew = false;
    std::vector<ScanEntry> entries;
    std::vector<ScanDeletion> deleted;
    bool rootUnavailable = false;
    std::optional<std::string> deletionsSkippedReason;
    // Where the scan read the cache's record of level changes to, before it looked at the
    // images; the folder's next scan reads on from there.
    std::optional<std::string> levelChangesReadTo;

    // The one-line account of the scan that the log and "VTSyncDeltaApplied" carry:
    // "+2 nuove, ~0 contenuto, →0 spostate, xmp0, -0 sparite, 1 riallineate".
    std::string summary() const;
    // The entries carrying each change, in the order of `entries`; an entry counts under
    // every change it carries. Realigned entries carry none.
    std::vector<ScanEntry> newEntries() const;
    std::vector<ScanEntry> contentEntries() const;
    std::vector<ScanEntry> movedEntries() const;
    std::vector<ScanEntry> xmpEntries() const;
    std::vector<ScanEntry> tierEntries() const;
    std::vector<ScanEntry> realignedEntries() const;
};

}  // namespace vt
