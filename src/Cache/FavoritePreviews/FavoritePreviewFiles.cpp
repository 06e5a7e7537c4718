// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewFiles.h"

#include "Cache/FavoritePreviews/FavoritePreviewFileName.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

bool holds(const fs::path& file, const std::string& bytes) {
    const auto text = platform::readFile(file);
    return text.ok() && text.value() == bytes;
}

}  // namespace

FavoritePreviewFiles::FavoritePreviewFiles(fs::path directory, platform::NotificationCenter& notifications)
    : directory_(std::move(directory)), notifications_(notifications) {}

fs::path FavoritePreviewFiles::baseURL(const fs::path& directory, const fs::path& key) {
    return directory / favoritePreviewBaseName(favoritePreviewPathText(key));
}

fs::path FavoritePreviewFiles::indexURL(const fs::path& directory, const fs::path& key) {
    auto url = baseURL(directory, key);
    url += ".json";
    return url;
}

fs::path FavoritePreviewFiles::mosaicURL(const fs::path& directory, const fs::path& key) {
    auto url = baseURL(directory, key);
    url += ".png";
    return url;
}

void FavoritePreviewFiles::persist(const fs::path& key, std::uint64_t sequence,
                                   const std::optional<platform::Picture>& image, std::int64_t photoCount,
                                   std::int64_t totalBytes) {
    const std::string path = favoritePreviewPathText(key);
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
    const std::string index = encodeFavoritePreviewIndex(path, photoCount, totalBytes);
    // Encoded before the lock: it is the slow part, and persists of other folders need not wait.
    std::optional<std::string> png;
    if (image) {
        if (auto encoded = platform::ImageDestination::encode(*image, platform::ImageFormat::png); encoded.ok())
            png = std::move(encoded.value());
    }

    // A preview composed again from the same photos is left as it is and not announced:
    // nothing of it has to go anywhere. The files are read outside the lock, which persists
    // of every folder share.
    const auto alreadyOnDisk = [&] {
        return holds(indexURL(directory_, key), index) &&
               (image ? png && holds(mosaicURL(directory_, key), *png) : !fs::exists(mosaicURL(directory_, key), ignored));
    };
    std::uint64_t writesBefore = 0;
    {
        std::lock_guard guard(writeLock_);
        const Published& published = published_[path];
        if (sequence < published.sequence) return;  // a newer publication is already on disk
        writesBefore = published.writes;
    }
    bool unchanged = alreadyOnDisk();

    bool announced = false;
    {
        std::lock_guard guard(writeLock_);
        Published& published = published_[path];
        if (sequence < published.sequence) return;
        // Another persist of the folder wrote meanwhile: read what it left (rare).
        if (published.writes != writesBefore) unchanged = alreadyOnDisk();
        published.sequence = sequence;
        if (unchanged) return;
        ++published.writes;
        (void)platform::atomicWrite(indexURL(directory_, key), index);
        if (image) {
            if (png && platform::atomicWrite(mosaicURL(directory_, key), *png).ok()) announced = true;
        } else {
            fs::remove(mosaicURL(directory_, key), ignored);
        }
    }
    if (announced) notifications_.post("VTFolderPreviewDidPersist", nullptr, {{"path", Value(path)}});
}

std::optional<FavoritePreviewIndex> FavoritePreviewFiles::readIndex(const fs::path& directory, const fs::path& key) {
    const auto text = platform::readFile(indexURL(directory, key));
    if (!text.ok()) return std::nullopt;
    return parseFavoritePreviewIndex(text.value());
}

std::optional<platform::Picture> FavoritePreviewFiles::readMosaic(const fs::path& directory, const fs::path& key) {
    const auto source = platform::ImageSource::open(mosaicURL(directory, key));
    if (!source.ok()) return std::nullopt;
    auto picture = source.value().decode();
    if (!picture.ok()) return std::nullopt;
    return std::move(picture.value());
}

}  // namespace vt
