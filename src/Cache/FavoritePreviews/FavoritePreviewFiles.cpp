// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewFiles.h"

#include "Cache/FavoritePreviews/FavoritePreviewFileName.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <chrono>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Stores and reads back the preview files of a folder, which share one hashed base name. persist
// encodes its contents first, compares them with the disk outside the lock, then takes writeLock_
// to check the sequence and write what differs. published_, keyed by the path text, carries the
// sequence and write count from one persist to the next. The static readers take no lock and rely
// on atomic writes to see whole files.
bool holds(const fs::path& file, const std::string& bytes) {
    const auto text = platform::readFile(file);
    // A file that cannot be read does not hold the bytes, so a missing one counts as changed and
    // gets written.
    return text.ok() && text.value() == bytes;
}

// Written into each sources document and required when reading: a document with another number
// reads as nothing.
constexpr std::int64_t sourcesVersion = 1;

// Exact, so that dates read back compare equal to the ones a scan finds.
std::int64_t nanosecondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}
Date dateOf(std::int64_t nanoseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::string encodeSources(const FavoriteMosaicSources& sources) {
    ValueArray photos;
    for (std::size_t i = 0; i < sources.photos.size(); ++i) {
        ValueMap photo{{"path", Value(sources.photos[i].string())}};
        // A date or state that the caller did not supply is left out, and decodeSources then
        // refuses the whole document, since it requires both for each photo.
        if (i < sources.dates.size()) photo["dateNanoseconds"] = Value(nanosecondsOf(sources.dates[i]));
        if (i < sources.states.size()) photo["state"] = Value(sources.states[i]);
        photos.push_back(Value(std::move(photo)));
    }
    ValueMap document{{"photos", Value(std::move(photos))}, {"version", Value(sourcesVersion)}};
    if (sources.folderDate) document["folderDateNanoseconds"] = Value(nanosecondsOf(*sources.folderDate));
    return platform::toJSON(Value(std::move(document)));
}

std::optional<FavoriteMosaicSources> decodeSources(std::string_view text) {
    auto parsed = platform::parseJSON(text);
    if (!parsed) return std::nullopt;
    const Value* version = parsed->find("version");
    const Value* photos = parsed->find("photos");
    if (!version || version->asInt() != sourcesVersion || !photos || !photos->asArray()) return std::nullopt;
    FavoriteMosaicSources sources;
    for (const Value& photo : *photos->asArray()) {
        const Value* path = photo.find("path");
        const Value* date = photo.find("dateNanoseconds");
        const Value* state = photo.find("state");
        // One incomplete photo rejects the document, so the three lists always have equal lengths
        // and an index means the same photo in each.
        if (!path || !path->asString() || !date || !date->asInt() || !state || !state->asString()) return std::nullopt;
        sources.photos.emplace_back(*path->asString());
        sources.dates.push_back(dateOf(*date->asInt()));
        sources.states.push_back(*state->asString());
    }
    if (const Value* folderDate = parsed->find("folderDateNanoseconds")) {
        // The folder's date may be absent, but one that is present and not an integer rejects the
        // document.
        if (!folderDate->asInt()) return std::nullopt;
        sources.folderDate = dateOf(*folderDate->asInt());
    }
    return sources;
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

fs::path FavoritePreviewFiles::sourcesURL(const fs::path& directory, const fs::path& key) {
    auto url = baseURL(directory, key);
    url += ".sources.json";
    return url;
}

std::optional<FavoriteMosaicSources> FavoritePreviewFiles::readSources(const fs::path& directory, const fs::path& key) {
    const auto text = platform::readFile(sourcesURL(directory, key));
    if (!text.ok()) return std::nullopt;
    return decodeSources(text.value());
}

void FavoritePreviewFiles::persist(const fs::path& key, std::uint64_t sequence,
                                   const std::optional<platform::Picture>& image, std::int64_t photoCount,
                                   std::int64_t totalBytes, const std::optional<FavoriteMosaicSources>& sources) {
    const std::string path = favoritePreviewPathText(key);
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
    const std::string index = encodeFavoritePreviewIndex(path, photoCount, totalBytes);
    // Encoded before the lock: it is the slow part, and persists of other folders need not wait.
    std::optional<std::string> png;
    // png stays empty both without an image and after a failed encoding. The code below tells
    // these apart by image: without one the stored mosaic is deleted, while after a failed
    // encoding it is left in place and nothing is announced.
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
    // Sources passed without an image are dropped, as there is no mosaic for them to describe.
    const std::optional<std::string> sourcesText =
        image && sources ? std::optional<std::string>(encodeSources(*sources)) : std::nullopt;
    const auto sourcesOnDisk = [&] {
        return sourcesText ? holds(sourcesURL(directory_, key), *sourcesText) : !fs::exists(sourcesURL(directory_, key), ignored);
    };
    std::uint64_t writesBefore = 0;
    {
        std::lock_guard guard(writeLock_);
        // The first persist of a folder creates an entry with both numbers at zero.
        const Published& published = published_[path];
        // Only a strictly lower sequence is turned away; an equal one goes on.
        if (sequence < published.sequence) return;  // a newer publication is already on disk
        writesBefore = published.writes;
    }
    bool unchanged = alreadyOnDisk();
    bool sourcesUnchanged = sourcesOnDisk();

    bool announced = false;
    {
        std::lock_guard guard(writeLock_);
        Published& published = published_[path];
        // Asked again because a newer persist may have finished while the files were being read
        // without the lock.
        if (sequence < published.sequence) return;
        // Another persist of the folder wrote meanwhile: read what it left (rare).
        if (published.writes != writesBefore) {
            // If writes was 3 at the first look and is 4 now, the two answers may describe files
            // since replaced. Reading again under the lock is final, as no other persist of this
            // object can write meanwhile.
            unchanged = alreadyOnDisk();
            sourcesUnchanged = sourcesOnDisk();
        }
        // Recorded even when nothing needs writing, so that an older persist arriving later is
        // still turned away.
        published.sequence = sequence;
        // Counted before the writes and whatever their outcome, since a persist that fails halfway
        // may already have replaced a file.
        if (!unchanged || !sourcesUnchanged) ++published.writes;
        if (!unchanged) {
            (void)platform::atomicWrite(indexURL(directory_, key), index);
            if (image) {
                // Index and mosaic are compared as a pair, so a changed photo count alone also
                // rewrites the mosaic and announces it.
                if (png && platform::atomicWrite(mosaicURL(directory_, key), *png).ok()) announced = true;
            } else {
                fs::remove(mosaicURL(directory_, key), ignored);
            }
        }
        // After the mosaic: sources that describe it never stand beside an older one.
        if (!sourcesUnchanged) {
            // Either flag means that the mosaic on disk is the one these sources describe. After a
            // failed mosaic write neither is set, and the stored description is removed instead.
            if (sourcesText && (unchanged || announced)) (void)platform::atomicWrite(sourcesURL(directory_, key), *sourcesText);
            else fs::remove(sourcesURL(directory_, key), ignored);
        }
    }
    // Posted after the lock is released, so an observer called from here may persist again without
    // deadlocking. Deleting a mosaic or failing to write one posts nothing.
    if (announced) notifications_.post("VTFolderPreviewDidPersist", nullptr, {{"path", Value(path)}});
}

std::optional<FavoritePreviewIndex> FavoritePreviewFiles::readIndex(const fs::path& directory, const fs::path& key) {
    const auto text = platform::readFile(indexURL(directory, key));
    if (!text.ok()) return std::nullopt;
    return parseFavoritePreviewIndex(text.value());
}

std::optional<platform::Picture> FavoritePreviewFiles::readMosaic(const fs::path& directory, const fs::path& key) {
    const auto source = platform::ImageSource::open(mosaicURL(directory, key));
    // A missing file and one that cannot be decoded both give nothing, so callers cannot tell them
    // apart.
    if (!source.ok()) return std::nullopt;
    auto picture = source.value().decode();
    if (!picture.ok()) return std::nullopt;
    return std::move(picture.value());
}

}  // namespace vt
