// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/Picture.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Sync/Activity/SyncActivityValues.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

class SyncStore;

// The state behind the iCloud activity tab and its refresh: the outbox, the selected photo's
// state, the storage estimate and the last scan change. Store reads run on a utility queue
// and come back on the main queue; each refresh carries a generation so that a slow read
// never overwrites a newer one. Main thread only.
class SyncActivityModel : public std::enable_shared_from_this<SyncActivityModel> {
public:
    using URL = std::filesystem::path;
    using PictureCallback = std::function<void(std::optional<platform::Picture>)>;

    static constexpr const char* deltaAppliedNotification = "VTSyncDeltaApplied";
    static constexpr double kRecheckSeconds = 3;
    static constexpr std::int64_t kStorageEveryTicks = 5;
    // Asks for one photo's thumbnail; a file that cannot give one is not read again and again.
    static constexpr int kThumbAttempts = 3;

    struct Services {
        // Unset: the process-wide store.
        std::shared_ptr<SyncStore> store;
        std::function<std::optional<URL>()> selectedImage;
        // The decoded 256-pixel level of a photo through the cache's background lane (nothing
        // when it cannot be had); unset: the process-wide cache. May answer on any thread.
        std::function<void(const URL&, PictureCallback)> requestThumb;
        // The storage estimate; answers on the main queue, nothing when there is none.
        std::function<void(std::function<void(std::optional<StorageEstimate>)>)> computeStorage;
        platform::NotificationCenter* notifications = nullptr;
        platform::QueuePtr utility;
    };

    static std::shared_ptr<SyncActivityModel> make(Services services);
    ~SyncActivityModel();
    SyncActivityModel(const SyncActivityModel&) = delete;
    SyncActivityModel& operator=(const SyncActivityModel&) = delete;

    // Called after every change of a shown value.
    std::function<void()> changed;

    // The tab came on screen: refreshes everything and starts the 3 s recheck.
    void appear();
    // The tab left the window: the recheck stops.
    void disappear();
    void recheck();
    void deltaApplied(const platform::Notification& notification);
    void refreshPhotoState();
    void refreshOutbox();
    void refreshStorage();
    // A requested original's thumbnail (from the photo's file as the store records it).
    void loadRequestThumb(const UUID& assetID);

    const std::optional<SyncLastDelta>& lastDelta() const { return lastDelta_; }
    const std::optional<SyncPhotoState>& photoState() const { return photoState_; }
    const std::optional<URL>& photoStateURL() const { return photoStateURL_; }
    const std::optional<SyncPendingHead>& pendingHead() const { return pendingHead_; }
    const std::optional<platform::Picture>& pendingThumb() const { return pendingThumb_; }
    const std::optional<SyncSentCounts>& sentCounts() const { return sentCounts_; }
    std::int64_t pendingPhotoCount() const { return pendingPhotoCount_; }
    const std::vector<SyncPendingEntry>& pendingList() const { return pendingList_; }
    const std::optional<StorageEstimate>& storage() const { return storage_; }
    std::int64_t storageTick() const { return storageTick_; }
    const std::map<UUID, platform::Picture>& requestThumbs() const { return requestThumbs_; }

    // Applies one outbox read of the given generation (public for the tests).
    void applyOutbox(std::uint64_t generation, SyncOutboxRead read);
    void applyPhotoState(std::uint64_t generation, const URL& url, std::optional<SyncPhotoState> state);

private:
    explicit SyncActivityModel(Services services);
    void notify();
    SyncStore& store() const;

    Services services_;
    std::optional<SyncLastDelta> lastDelta_;
    std::optional<SyncPhotoState> photoState_;
    std::optional<URL> photoStateURL_;
    std::optional<SyncPendingHead> pendingHead_;
    std::optional<platform::Picture> pendingThumb_;
    std::optional<SyncSentCounts> sentCounts_;
    std::int64_t pendingPhotoCount_ = 0;
    std::vector<SyncPendingEntry> pendingList_;
    std::optional<StorageEstimate> storage_;
    std::int64_t storageTick_ = 0;
    std::map<UUID, platform::Picture> requestThumbs_;
    std::optional<URL> headThumbAskedFor_;
    int headThumbAttempts_ = 0;
    std::map<UUID, int> requestThumbAttempts_;

    std::uint64_t outboxIssued_ = 0;
    std::uint64_t outboxApplied_ = 0;
    std::uint64_t photoIssued_ = 0;
    std::uint64_t photoApplied_ = 0;
    std::unique_ptr<platform::DispatchTimer> recheck_;
    platform::ScopedObservation deltaObservation_;
};

}  // namespace vt
