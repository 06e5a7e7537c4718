// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vt {

// Record values waiting for the sync engines: the core stages a value here before it queues
// the save, and the engine controller's record provider reads the newest value when the
// engine builds a batch. Every access takes the lock for that one dictionary operation only.
class SyncStagingTable {
public:
    // Storing nothing under a key removes the key.
    void setAsset(const UUID& assetID, std::optional<VTAssetRecord> value);
    void setFolder(const UUID& folderID, std::optional<VTFolderRecord> value);
    void setProxy(const UUID& assetID, std::optional<VTAssetProxyRecord> value);
    void setHistory(const UUID& assetID, std::optional<VTAssetHistoryRecord> value);

    std::optional<VTAssetRecord> asset(const UUID& assetID) const;
    std::optional<VTFolderRecord> folder(const UUID& folderID) const;
    std::optional<VTAssetProxyRecord> proxy(const UUID& assetID) const;
    std::optional<VTAssetHistoryRecord> history(const UUID& assetID) const;

    void removeAsset(const UUID& assetID) { setAsset(assetID, std::nullopt); }
    void removeFolder(const UUID& folderID) { setFolder(folderID, std::nullopt); }
    void removeProxy(const UUID& assetID) { setProxy(assetID, std::nullopt); }
    void removeHistory(const UUID& assetID) { setHistory(assetID, std::nullopt); }

    std::size_t assetCount() const;
    // Total of all four dictionaries.
    std::size_t count() const;

    // Empties all four dictionaries (sync switched off, account signed out or switched).
    void reset();

private:
    mutable std::mutex lock_;
    std::unordered_map<UUID, VTAssetRecord> assets_;
    std::unordered_map<UUID, VTFolderRecord> folders_;
    std::unordered_map<UUID, VTAssetProxyRecord> proxies_;
    std::unordered_map<UUID, VTAssetHistoryRecord> histories_;
};

}  // namespace vt
