// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/SyncStagingTable.h"

namespace vt {

namespace {

template <class T>
void store(std::unordered_map<UUID, T>& map, const UUID& key, std::optional<T> value) {
    if (value) map.insert_or_assign(key, std::move(*value));
    else map.erase(key);
}

template <class T>
std::optional<T> lookUp(const std::unordered_map<UUID, T>& map, const UUID& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void SyncStagingTable::setAsset(const UUID& assetID, std::optional<VTAssetRecord> value) {
    std::lock_guard guard(lock_);
    store(assets_, assetID, std::move(value));
}

void SyncStagingTable::setFolder(const UUID& folderID, std::optional<VTFolderRecord> value) {
    std::lock_guard guard(lock_);
    store(folders_, folderID, std::move(value));
}

void SyncStagingTable::setProxy(const UUID& assetID, std::optional<VTAssetProxyRecord> value) {
    std::lock_guard guard(lock_);
    store(proxies_, assetID, std::move(value));
}

void SyncStagingTable::setHistory(const UUID& assetID, std::optional<VTAssetHistoryRecord> value) {
    std::lock_guard guard(lock_);
    store(histories_, assetID, std::move(value));
}

std::optional<VTAssetRecord> SyncStagingTable::asset(const UUID& assetID) const {
    std::lock_guard guard(lock_);
    return lookUp(assets_, assetID);
}

std::optional<VTFolderRecord> SyncStagingTable::folder(const UUID& folderID) const {
    std::lock_guard guard(lock_);
    return lookUp(folders_, folderID);
}

std::optional<VTAssetProxyRecord> SyncStagingTable::proxy(const UUID& assetID) const {
    std::lock_guard guard(lock_);
    return lookUp(proxies_, assetID);
}

std::optional<VTAssetHistoryRecord> SyncStagingTable::history(const UUID& assetID) const {
    std::lock_guard guard(lock_);
    return lookUp(histories_, assetID);
}

std::size_t SyncStagingTable::assetCount() const {
    std::lock_guard guard(lock_);
    return assets_.size();
}

std::size_t SyncStagingTable::count() const {
    std::lock_guard guard(lock_);
    return assets_.size() + folders_.size() + proxies_.size() + histories_.size();
}

void SyncStagingTable::reset() {
    std::lock_guard guard(lock_);
    assets_.clear();
    folders_.clear();
    proxies_.clear();
    histories_.clear();
}

}  // namespace vt
