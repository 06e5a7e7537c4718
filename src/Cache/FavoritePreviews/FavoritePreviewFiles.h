// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FavoritePreviews/FavoritePreviewIndex.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vt::platform {
class NotificationCenter;
}

namespace vt {

// The two files kept per folder in one directory: "<hash>.json" (the index) and
// "<hash>.png" (the mosaic, only while the folder has one).
class FavoritePreviewFiles {
public:
    // Announces written mosaics on `notifications` ("VTFolderPreviewDidPersist"), which must
    // outlive this object.
    FavoritePreviewFiles(std::filesystem::path directory, platform::NotificationCenter& notifications);

    const std::filesystem::path& directory() const { return directory_; }

    // Directory plus the hashed base name of the path as given; the files add an extension.
    static std::filesystem::path baseURL(const std::filesystem::path& directory, const std::filesystem::path& key);
    static std::filesystem::path indexURL(const std::filesystem::path& directory, const std::filesystem::path& key);
    static std::filesystem::path mosaicURL(const std::filesystem::path& directory, const std::filesystem::path& key);
    static std::optional<FavoritePreviewIndex> readIndex(const std::filesystem::path& directory,
                                                         const std::filesystem::path& key);
    static std::optional<platform::Picture> readMosaic(const std::filesystem::path& directory,
                                                       const std::filesystem::path& key);

    // Writes the index and the mosaic (or deletes a mosaic the folder no longer has), each
    // file atomically; every failure is ignored. Persists of one folder may run on several
    // threads at once: the one with the highest `sequence` is what stays on disk, an older
    // one arriving late writes nothing. Files that already hold exactly this preview are
    // left alone and nothing is announced.
    void persist(const std::filesystem::path& key, std::uint64_t sequence, const std::optional<platform::Picture>& image,
                 std::int64_t photoCount, std::int64_t totalBytes);

private:
    const std::filesystem::path directory_;
    platform::NotificationCenter& notifications_;
    // What was published of each folder: the highest sequence, and how many times its files
    // were written, which tells a persist whether the files it read have changed since.
    struct Published {
        std::uint64_t sequence = 0;
        std::uint64_t writes = 0;
    };
    std::mutex writeLock_;
    std::map<std::string, Published> published_;
};

}  // namespace vt
