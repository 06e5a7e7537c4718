// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FavoritePreviews/FavoritePreviewIndex.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {
class NotificationCenter;
}

namespace vt {

// What a mosaic was drawn from: its photos newest first, their dates and develop states, and
// the folder's date then. Kept beside the mosaic, so that the next process tells an unchanged
// folder by them instead of drawing its mosaic again to compare.
struct FavoriteMosaicSources {
    std::vector<std::filesystem::path> photos;
    std::vector<Date> dates;
    std::vector<std::string> states;
    std::optional<Date> folderDate;
    bool operator==(const FavoriteMosaicSources&) const = default;
};

// The files kept per folder in one directory: "<hash>.json" (the index), "<hash>.png" (the
// mosaic, only while the folder has one) and, beside the mosaic, "<hash>.sources.json" (what
// it was drawn from).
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
    static std::filesystem::path sourcesURL(const std::filesystem::path& directory, const std::filesystem::path& key);
    // Nothing when the file is missing or unreadable.
    static std::optional<FavoriteMosaicSources> readSources(const std::filesystem::path& directory,
                                                            const std::filesystem::path& key);

    // Writes the index and the mosaic (or deletes a mosaic the folder no longer has), each
    // file atomically; every failure is ignored. Persists of one folder may run on several
    // threads at once: the one with the highest `sequence` is what stays on disk, an older
    // one arriving late writes nothing. Files that already hold exactly this preview are
    // left alone and nothing is announced.
    // The sources are kept with a mosaic (and go with it); a mosaic written without them keeps
    // none, so that no process takes an older description for it.
    void persist(const std::filesystem::path& key, std::uint64_t sequence, const std::optional<platform::Picture>& image,
                 std::int64_t photoCount, std::int64_t totalBytes,
                 const std::optional<FavoriteMosaicSources>& sources = std::nullopt);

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
