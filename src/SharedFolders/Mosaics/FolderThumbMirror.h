// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/Picture.h"
#include "Platform/Observable/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace vt {

class SharedFolderParticipantService;

// The mosaic thumbnails that folder records from other people and devices carry, one file
// per folder UUID in "Plumbrook/FolderThumbMirror", served as pictures to the grid and the
// sidebar. Lookups and the cache live on the main thread; stores run on the caller's.
class FolderThumbMirror : public std::enable_shared_from_this<FolderThumbMirror> {
public:
    static constexpr const char* directoryName = "FolderThumbMirror";
    // Mosaics come from other machines: a file whose header declares more pixels than this is
    // not decoded, and what is decoded is reduced to the long side below.
    static constexpr std::int64_t maxSourcePixels = 4096LL * 4096LL;
    static constexpr int maxPixelSize = 1024;
    // Decoded mosaics kept in memory; the least recently used goes first.
    static constexpr std::size_t maxCachedMosaics = 64;

    static FolderThumbMirror& shared();
    // Tests: a mirror in a folder of their own, its updates on the given queue.
    static std::shared_ptr<FolderThumbMirror> make(std::filesystem::path directory, platform::QueuePtr main = nullptr,
                                                   std::function<void(const std::string&)> log = nullptr);
    FolderThumbMirror(std::filesystem::path directory, platform::QueuePtr main,
                      std::function<void(const std::string&)> log);

    // Folder UUID (upper case) + ".png"; no disk access.
    std::filesystem::path fileURL(const UUID& folderID) const;
    // Main thread: the folder's mosaic, or nothing (a failed read is remembered until the
    // next store for that folder).
    std::optional<platform::Picture> image(const UUID& folderID);
    // Any thread: puts the downloaded file in place atomically; the cache follows on the main
    // queue and `version` grows by one.
    void store(const UUID& folderID, const std::filesystem::path& downloaded);
    // Main thread: the mosaic of the mirrored folder whose local copy is exactly `folder`.
    std::optional<platform::Picture> imageForLocalCopy(const SharedFolderParticipantService& service,
                                                       const std::filesystem::path& folder);

    // Grows after every stored mosaic; views redraw on it.
    platform::Published<std::int64_t> version{0};

    std::size_t cachedCount() const { return cache_.size(); }

private:
    void forget(const UUID& folderID);

    std::filesystem::path directory_;
    platform::QueuePtr main_;
    std::function<void(const std::string&)> log_;
    // Main thread only.
    std::list<UUID> recency_;  // most recent first
    std::unordered_map<UUID, std::pair<platform::Picture, std::list<UUID>::iterator>> cache_;
    std::set<UUID> missing_;
};

}  // namespace vt
