// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/SyncStagingTable.h"

namespace vt {

namespace {

// Keeps staged records in four maps, with each public method taking lock_ once and handing one map
// to a template shared by all of them. A store gives the entry the next stamp from a counter
// common to the four maps, a read copies the value and on request its stamp, and the conditional
// removal compares stamps before it erases. A reader can thus work on its copy without the lock
// and later drop the entry only if it was not staged again. The templates lock nothing themselves,
// so their caller must already hold lock_.
template <class Map, class T>
void store(Map& map, const UUID& key, std::optional<T> value, std::uint64_t& nextStamp) {
    // Value and stamp are replaced together, even when the new value equals the old: staged as 5
    // and again as 6, an entry survives a removal that carries 5.
    if (value) map.insert_or_assign(key, typename Map::mapped_type{std::move(*value), nextStamp++});
    else map.erase(key);
}

template <class Map>
auto lookUp(const Map& map, const UUID& key, std::uint64_t* stamp = nullptr)
    -> std::optional<decltype(map.begin()->second.value)> {
    auto it = map.find(key);
    // Zero cannot be mistaken for a staged entry, because nextStamp_ starts at 1.
    if (stamp) *stamp = it == map.end() ? 0 : it->second.stamp;
    if (it == map.end()) return std::nullopt;
    return it->second.value;
}

// True means nothing is left under the key, whether it was erased here or was already gone; false
// means an entry with another stamp stays.
template <class Map>
bool removeUnless(Map& map, const UUID& key, std::uint64_t stamp) {
    auto it = map.find(key);
    if (it == map.end()) return true;
    if (it->second.stamp != stamp) return false;
    map.erase(it);
    return true;
}

}  // namespace

void SyncStagingTable::setAsset(const UUID& assetID, std::optional<VTAssetRecord> value) {
    std::lock_guard guard(lock_);
    store(assets_, assetID, std::move(value), nextStamp_);
}

void SyncStagingTable::setFolder(const UUID& folderID, std::optional<VTFolderRecord> value) {
    std::lock_guard guard(lock_);
    store(folders_, folderID, std::move(value), nextStamp_);
}

void SyncStagingTable::setProxy(const UUID& assetID, std::optional<VTAssetProxyRecord> value) {
    std::lock_guard guard(lock_);
    store(proxies_, assetID, std::move(value), nextStamp_);
}

void SyncStagingTable::setHistory(const UUID& assetID, std::optional<VTAssetHistoryRecord> value) {
    std::lock_guard guard(lock_);
    store(histories_, assetID, std::move(value), nextStamp_);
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

std::optional<VTAssetRecord> SyncStagingTable::asset(const UUID& assetID, std::uint64_t& stamp) const {
    std::lock_guard guard(lock_);
    return lookUp(assets_, assetID, &stamp);
}

std::optional<VTFolderRecord> SyncStagingTable::folder(const UUID& folderID, std::uint64_t& stamp) const {
    std::lock_guard guard(lock_);
    return lookUp(folders_, folderID, &stamp);
}

std::optional<VTAssetProxyRecord> SyncStagingTable::proxy(const UUID& assetID, std::uint64_t& stamp) const {
    std::lock_guard guard(lock_);
    return lookUp(proxies_, assetID, &stamp);
}

std::optional<VTAssetHistoryRecord> SyncStagingTable::history(const UUID& assetID, std::uint64_t& stamp) const {
    std::lock_guard guard(lock_);
    return lookUp(histories_, assetID, &stamp);
}

bool SyncStagingTable::removeUnlessRestaged(Kind kind, const UUID& id, std::uint64_t stamp) {
    std::lock_guard guard(lock_);
    switch (kind) {
    case Kind::asset: return removeUnless(assets_, id, stamp);
    case Kind::folder: return removeUnless(folders_, id, stamp);
    case Kind::proxy: return removeUnless(proxies_, id, stamp);
    case Kind::history: return removeUnless(histories_, id, stamp);
    }
    return true;
}

std::size_t SyncStagingTable::assetCount() const {
    std::lock_guard guard(lock_);
    return assets_.size();
}

// One lock spans the four sizes, so the total describes a single moment.
std::size_t SyncStagingTable::count() const {
    std::lock_guard guard(lock_);
    return assets_.size() + folders_.size() + proxies_.size() + histories_.size();
}

// nextStamp_ keeps running, so a stamp read before the reset cannot match an entry staged after
// it: read as 7, reset, staged again as 8, a late removal with 7 returns false.
void SyncStagingTable::reset() {
    std::lock_guard guard(lock_);
    assets_.clear();
    folders_.clear();
    proxies_.clear();
    histories_.clear();
}

}  // namespace vt
