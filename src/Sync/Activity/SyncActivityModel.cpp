// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/SyncActivityModel.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Activity/SyncActivityReads.h"
#include "Sync/Store/SyncStore.h"

namespace vt {

namespace {

// Gathers what the sync activity view shows: the selected photo's state, the outbox, storage
// figures, the last delta and thumbnails. appear() reads the figures at once and starts a
// repeating timer for recheck(); disappear() stops it. Store reads run on the utility queue and
// return to the main thread, where numbered generations keep an older answer from replacing a
// newer one. Changes to the shown state are announced through notify(), and callbacks hold the
// model weakly, so pending work does not keep it alive.
bool isX3F(const std::filesystem::path& file) { return platform::lowercaseExtension(file) == "x3f"; }

// The default for requestThumb, used when the services bring none of their own. It asks for the
// smallest level in the prefetch lane.
void cacheThumb(const std::filesystem::path& image, SyncActivityModel::PictureCallback done) {
    auto& cache = MultiResolutionCache::shared();
    cache.requestLevelFile(image, Resolution::tiny, Lane::prefetch, cache.levelImageFromResult(std::move(done)));
}

}  // namespace

// The observer needs a weak pointer to the model, which exists only once a shared_ptr owns it, so
// it is added here and not in the constructor.
std::shared_ptr<SyncActivityModel> SyncActivityModel::make(Services services) {
    auto model = std::shared_ptr<SyncActivityModel>(new SyncActivityModel(std::move(services)));
    std::weak_ptr<SyncActivityModel> weak = model;
    auto& center = *model->services_.notifications;
    model->deltaObservation_ = platform::ScopedObservation(
        center, center.addObserver(deltaAppliedNotification, platform::DispatchQueue::main(),
                                   [weak](const platform::Notification& n) {
                                       if (auto self = weak.lock()) self->deltaApplied(n);
                                   }));
    return model;
}

// Fills in the services left empty, so later code uses these three unchecked. The store,
// selectedImage and computeStorage may stay unset and are tested where they are used.
SyncActivityModel::SyncActivityModel(Services services) : services_(std::move(services)) {
    if (!services_.notifications) services_.notifications = &platform::NotificationCenter::defaultCenter();
    if (!services_.utility) services_.utility = platform::DispatchQueue::global(platform::QoS::utility);
    if (!services_.requestThumb) services_.requestThumb = cacheThumb;
}

SyncActivityModel::~SyncActivityModel() {
    if (recheck_) recheck_->cancel();
}

SyncStore& SyncActivityModel::store() const { return services_.store ? *services_.store : SyncStore::shared(); }

void SyncActivityModel::notify() {
    if (changed) changed();
}

// Reads first, since the timer fires only after a full kRecheckSeconds. A second call without
// disappear() refreshes again but keeps the running timer.
void SyncActivityModel::appear() {
    refreshPhotoState();
    refreshOutbox();
    refreshStorage();
    if (!recheck_) {
        std::weak_ptr<SyncActivityModel> weak = weak_from_this();
        recheck_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak] {
            if (auto self = weak.lock()) self->recheck();
        });
        recheck_->schedule(platform::Duration(kRecheckSeconds), platform::Duration(kRecheckSeconds));
    }
}

// Dropping the timer lets the next appear() make a new one. The delta observation stays, so
// lastDelta_ is kept up while the view is hidden.
void SyncActivityModel::disappear() {
    if (recheck_) recheck_->cancel();
    recheck_.reset();
}

void SyncActivityModel::recheck() {
    refreshPhotoState();
    refreshOutbox();
    ++storageTick_;
    // Storage is computed only on some ticks: with kStorageEveryTicks at 3, that would be ticks 3,
    // 6, 9 and so on. The count runs on across disappear() and appear().
    if (storageTick_ % kStorageEveryTicks == 0) refreshStorage();
}

// Needs both texts: if the folder or the summary is missing or not a string, the notification is
// ignored and the previous delta stays.
void SyncActivityModel::deltaApplied(const platform::Notification& notification) {
    const auto folder = notification.userInfo.find("folder");
    if (folder == notification.userInfo.end() || !folder->second.asString()) return;
    const auto summary = notification.userInfo.find("summary");
    if (summary == notification.userInfo.end() || !summary->second.asString()) return;
    lastDelta_ = SyncLastDelta{*folder->second.asString(), *summary->second.asString(), platform::Clock::current().now()};
    notify();
}

void SyncActivityModel::refreshPhotoState() {
    const auto url = services_.selectedImage ? services_.selectedImage() : std::nullopt;
    // Numbered when issued, so applyPhotoState() can tell which of several running reads is the
    // latest.
    const std::uint64_t generation = ++photoIssued_;
    if (!url) {
        // Reads still in flight describe an earlier selection.
        photoApplied_ = generation;
        // Announces only a real change; without this test each recheck with nothing selected would
        // notify.
        if (photoState_ || photoStateURL_) {
            photoState_.reset();
            photoStateURL_.reset();
            notify();
        }
        return;
    }
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    // The store is picked before the task starts, so the task needs nothing from the model, which
    // may be gone by the time it runs.
    SyncStore* target = &store();
    auto keep = services_.store;
    services_.utility->async([weak, target, keep, generation, url = *url] {
        const std::string directory = url.parent_path().string();
        auto result = target->withOpenStore(
            [&](VTSyncStoreLite& lite) { return syncactivity::lookUpPhotoState(lite, directory, url); });
        std::optional<SyncPhotoState> state = result ? *result : std::nullopt;
        platform::onMain([weak, generation, url, state] {
            if (auto self = weak.lock()) self->applyPhotoState(generation, url, state);
        });
    });
}

void SyncActivityModel::applyPhotoState(std::uint64_t generation, const URL& url, std::optional<SyncPhotoState> state) {
    // Reads may finish out of order. If 4 and 5 are under way and 5 arrives first, photoApplied_
    // becomes 5 and the late 4 is dropped.
    if (generation <= photoApplied_) return;
    photoApplied_ = generation;
    photoStateURL_ = url;
    // A failed read gives an empty state, not none: no state at all means that no photo is
    // selected.
    photoState_ = state.value_or(SyncPhotoState{});
    notify();
}

void SyncActivityModel::refreshOutbox() {
    const std::uint64_t generation = ++outboxIssued_;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    SyncStore* target = &store();
    auto keep = services_.store;
    services_.utility->async([weak, target, keep, generation] {
        auto read = std::make_shared<SyncOutboxRead>();
        auto result = target->withOpenStore([&](VTSyncStoreLite& lite) { return syncactivity::readOutbox(lite, *read); });
        // A failed read must not leave a head behind, as applyOutbox() would ask for its picture.
        if (!result) read->head.reset();
        platform::onMain([weak, generation, read] {
            if (auto self = weak.lock()) self->applyOutbox(generation, std::move(*read));
        });
    });
}

void SyncActivityModel::applyOutbox(std::uint64_t generation, SyncOutboxRead read) {
    if (generation <= outboxApplied_) return;
    outboxApplied_ = generation;
    pendingPhotoCount_ = read.count;
    pendingList_ = std::move(read.list);
    sentCounts_ = read.counts;
    // Remembered before the head is replaced, to tell below whether the picture already held
    // belongs to the same file.
    const std::optional<URL> previous = pendingHead_ ? std::optional<URL>(pendingHead_->url) : std::nullopt;
    pendingHead_ = std::move(read.head);
    if (!pendingHead_) pendingThumb_.reset();
    notify();
    if (!pendingHead_) return;
    const URL head = pendingHead_->url;
    if (previous == head && pendingThumb_) return;
    if (isX3F(head)) return;
    // Attempts are counted for one head at a time, so a new head starts again from zero.
    if (headThumbAskedFor_ != head) {
        headThumbAskedFor_ = head;
        headThumbAttempts_ = 0;
    }
    if (headThumbAttempts_ >= kThumbAttempts) return;
    // Counted when asked, not when it fails. A request that brings no picture is repeated at the
    // next outbox read until kThumbAttempts is reached, so an unreadable file is not asked for
    // forever.
    ++headThumbAttempts_;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    services_.requestThumb(head, [weak, head](std::optional<platform::Picture> picture) {
        if (!picture || !*picture) return;
        platform::onMain([weak, head, picture] {
            auto self = weak.lock();
            // The outbox may have moved on while the picture was loading; a picture for an earlier
            // head is dropped.
            if (!self || !self->pendingHead_ || self->pendingHead_->url != head) return;
            self->pendingThumb_ = picture;
            self->notify();
        });
    });
}

void SyncActivityModel::refreshStorage() {
    if (!services_.computeStorage) return;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    services_.computeStorage([weak](std::optional<StorageEstimate> figures) {
        auto self = weak.lock();
        // Without new figures the last ones stay on show.
        if (!self || !figures) return;
        self->storage_ = figures;
        self->notify();
    });
}

// Loads the thumbnail for a requested original, once per asset. A missing asset row, an X3F file
// or an empty picture also uses up an attempt, so repeated calls from the view stop reaching the
// store after kThumbAttempts.
void SyncActivityModel::loadRequestThumb(const UUID& assetID) {
    if (requestThumbs_.count(assetID)) return;
    int& attempts = requestThumbAttempts_[assetID];
    if (attempts >= kThumbAttempts) return;
    ++attempts;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    SyncStore* target = &store();
    auto keep = services_.store;
    // Copied out because the task runs on the utility queue and may outlive the model.
    auto request = services_.requestThumb;
    services_.utility->async([weak, target, keep, request, assetID] {
        auto row = target->asset(assetID);
        // Two cases end here: the store could not be read, or it has no such asset.
        if (!row || !*row) return;
        const std::filesystem::path file = std::filesystem::path((*row)->rootPath) / (*row)->relativePath;
        if (isX3F(file)) return;
        request(file, [weak, assetID](std::optional<platform::Picture> level) {
            if (!level || !*level) return;
            platform::onMain([weak, assetID, level] {
                auto self = weak.lock();
                if (!self) return;
                self->requestThumbs_[assetID] = *level;
                self->notify();
            });
        });
    });
}

}  // namespace vt
