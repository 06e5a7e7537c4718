// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vt {

// Record values waiting for the sync engines: the core stages a value here before it queues
// the save, and the engine controller's record provider reads the newest value when the
// engine builds a batch. Every access takes the lock for that one dictionary operation only.
class SyncStagingTable {
public:
    enum class Kind { asset, folder, proxy, history };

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

    // Every stored value gets a new stamp, so a reader can tell later whether the value it
    // read is still the one staged. These read the value with its stamp in one step (the
    // record provider); the stamp is 0 when nothing is staged.
    std::optional<VTAssetRecord> asset(const UUID& assetID, std::uint64_t& stamp) const;
    std::optional<VTFolderRecord> folder(const UUID& folderID, std::uint64_t& stamp) const;
    std::optional<VTAssetProxyRecord> proxy(const UUID& assetID, std::uint64_t& stamp) const;
    std::optional<VTAssetHistoryRecord> history(const UUID& assetID, std::uint64_t& stamp) const;
    // Removes the entry unless a value newer than `stamp` was staged meanwhile; false then.
    bool removeUnlessRestaged(Kind kind, const UUID& id, std::uint64_t stamp);

    std::size_t assetCount() const;
    // Total of all four dictionaries.
    std::size_t count() const;

    // Empties all four dictionaries (sync switched off, account signed out or switched).
    void reset();

private:
    template <class T>
    struct Entry {
        T value;
        std::uint64_t stamp;
    };
    template <class T>
    using Map = std::unordered_map<UUID, Entry<T>>;

    mutable std::mutex lock_;
    std::uint64_t nextStamp_ = 1;
    Map<VTAssetRecord> assets_;
    Map<VTFolderRecord> folders_;
    Map<VTAssetProxyRecord> proxies_;
    Map<VTAssetHistoryRecord> histories_;
};

}  // namespace vt
