// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Observable/Published.h"
#include "Publish/PublishedGalleryEntry.h"
#include "Publish/Store/PublishedGalleryFile.h"
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The galleries the user has published, newest first, kept in
// Application Support/Plumbrook/published-galleries.json. Changes made on this machine are
// handed to `cloudMirror`; galleries that arrive from the user's other machines come in
// through merge and removeIDs, which never call it, so nothing read from the cloud is sent
// back. Main thread only; the file is written on a serial queue of its own.
class PublishedGalleryStore {
public:
    // Why a gallery left the list; the raw value appears only in the mirror's log line.
    enum class RemovalReason { unpublishedFromList, unpublishedByToggle, forgottenLocally, republishedAsShare };
    static const char* rawValue(RemovalReason reason);
    static std::optional<RemovalReason> removalReasonFromRawValue(std::string_view text);

    struct Change {
        enum class Kind { upserted, removed };
        Kind kind = Kind::upserted;
        PublishedGalleryEntry entry;  // upserted
        std::string id;               // removed
        RemovalReason reason = RemovalReason::unpublishedFromList;  // removed

        static Change upserted(PublishedGalleryEntry entry) { return {Kind::upserted, std::move(entry), {}, {}}; }
        static Change removed(std::string id, RemovalReason reason) { return {Kind::removed, {}, std::move(id), reason}; }
    };

    // One photo to look up: its standardized path, its asset identifier when one is known,
    // and its file name with extension.
    struct PhotoIdentity {
        std::string path;
        std::optional<std::string> assetID;
        std::string name;
        bool operator==(const PhotoIdentity&) const = default;
    };

    static constexpr const char* writeQueueLabel = "plumbrook.publish.store";
    static constexpr const char* fileName = "published-galleries.json";

    // Created on first use (locating and loading the file), never released.
    static PublishedGalleryStore& shared();
    // Application Support/Plumbrook/published-galleries.json, creating the folders; nothing
    // when Application Support cannot be had (the list then lives in memory only).
    static std::optional<std::filesystem::path> defaultFileURL();

    // A store over a file of its own (tests, tools); nothing: memory only.
    explicit PublishedGalleryStore(std::optional<std::filesystem::path> fileURL);
    PublishedGalleryStore(const PublishedGalleryStore&) = delete;
    PublishedGalleryStore& operator=(const PublishedGalleryStore&) = delete;

    // Called synchronously on the main thread after upsert, replace and a remove that removed something.
    std::function<void(const Change&)> cloudMirror;
    platform::Published<std::vector<PublishedGalleryEntry>> entries;

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    // Adds the gallery, or replaces the one with its id, and puts it first.
    void upsert(const PublishedGalleryEntry& entry);
    // Replaces the gallery with the entry's id where it stands; nothing when there is none.
    void replace(const PublishedGalleryEntry& entry);
    // Removes every gallery with this id.
    void remove(const std::string& id, RemovalReason reason);
    // Galleries read from the cloud: new ones go first, known ones are updated in place.
    void merge(const std::vector<PublishedGalleryEntry>& incoming);
    // Galleries withdrawn on another machine.
    void removeIDs(const std::vector<std::string>& ids);
    // Waits until every change made so far is written to the file (any thread).
    void waitForSaves() const { writeQueue_->sync([] {}); }

    // The photos of the public web galleries (legacy web links and iCloud shares never count).
    // Kept until the list next changes: the republisher asks on every develop change.
    const VTPublishedGalleryRecord::Match& webPublishedPhotos() const;
    // The public web galleries holding at least one of the photos, in list order.
    std::vector<PublishedGalleryEntry> webGalleriesContainingAny(const std::vector<PhotoIdentity>& photos) const;
    // The first public web gallery holding every one of the photos.
    std::optional<PublishedGalleryEntry> webGalleryContainingAll(const std::vector<PhotoIdentity>& photos) const;
    // The link of the first public web gallery of exactly one photo that holds this photo.
    std::optional<std::string> singlePhotoWebLink(const PhotoIdentity& photo) const;

    // An incoming entry over the local one: the local photo record names and source lists
    // stand where the incoming ones are empty or absent.
    static PublishedGalleryEntry mergedEntry(const PublishedGalleryEntry& local, const PublishedGalleryEntry& incoming);

private:
    std::vector<PublishedGallerySlot> load() const;
    // Publishes the readable galleries and queues the file write.
    void commit();
    void save();
    void notifyMirror(const Change& change);

    platform::QueuePtr writeQueue_;
    std::optional<std::filesystem::path> fileURL_;
    // The file's elements in order, those this version cannot read included.
    std::vector<PublishedGallerySlot> slots_;
    mutable std::optional<VTPublishedGalleryRecord::Match> webPublishedPhotos_;
    // Declared last: dropped before the list it watches.
    platform::Subscription entriesChanged_;
};

}  // namespace vt
