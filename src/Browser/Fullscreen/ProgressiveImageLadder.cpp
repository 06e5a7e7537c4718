// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Fullscreen/ProgressiveImageLadder.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Viewer/Fullscreen/FullscreenLevelSource.h"

#include <algorithm>
#include <cctype>

namespace vt {

namespace {

// Fills an image target level by level through a chain of callbacks. `loadLevel` checks the step
// and hands the cache request to the work queue; the answer comes back to the main queue in
// `levelArrived`, which shows it and schedules the next index. The URL, level list and index
// travel inside the closures, so the object stores no progress. Closures hold the ladder strongly
// and the target weakly, so a run in progress keeps the ladder alive but not the view.
bool isX3FFile(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    // `std::tolower` is undefined for negative values, hence the unsigned parameter; ".X3F"
    // matches too.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".x3f";
}

}  // namespace

std::shared_ptr<ProgressiveImageLadder> ProgressiveImageLadder::make(std::function<void()> onDoubleClick,
                                                                     std::shared_ptr<FullscreenLevelSource> levels,
                                                                     platform::QueuePtr workQueue) {
    // `loadLevel` uses both members without a null check, so the defaults are put in before
    // construction.
    if (!levels) levels = makeCacheLevelSource();
    if (!workQueue) workQueue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    // The constructor is private, which rules out `std::make_shared`; `shared_from_this` needs a
    // shared owner from the start.
    return std::shared_ptr<ProgressiveImageLadder>(
        new ProgressiveImageLadder(std::move(onDoubleClick), std::move(levels), std::move(workQueue)));
}

ProgressiveImageLadder::ProgressiveImageLadder(std::function<void()> onDoubleClick,
                                               std::shared_ptr<FullscreenLevelSource> levels,
                                               platform::QueuePtr workQueue)
    : onDoubleClick_(std::move(onDoubleClick)), levels_(std::move(levels)), workQueue_(std::move(workQueue)) {}

void ProgressiveImageLadder::handleDoubleClick() {
    if (onDoubleClick_) onDoubleClick_();
}

void ProgressiveImageLadder::loadLevel(const URL& url, Levels levels, std::size_t index,
                                       std::weak_ptr<ProgressiveImageTarget> imageView) {
    // Running past the list is the normal end: with three levels, the step for index 3 returns
    // here, as does index 0 of an empty list.
    if (index >= levels.size() || imageView.expired()) return;
    auto self = shared_from_this();
    if (isX3FFile(url)) {
        // Steps through the remaining indexes one main-queue turn at a time, requesting nothing,
        // until the bounds check ends the run.
        platform::onMain([self, url, levels = std::move(levels), index, imageView]() mutable {
            self->loadLevel(url, std::move(levels), index + 1, imageView);
        });
        return;
    }
    // Read before `levels` is moved into the closure, after which its contents can't be relied on.
    const Resolution level = levels[index];
    workQueue_->async([self, url, levels = std::move(levels), index, imageView, level]() mutable {
        self->levels_->startSidecarMonitoring(url);
        self->levels_->markVisible(url);
        self->levels_->requestLevelImage(
            url, level, [self, url, levels = std::move(levels), index, imageView](std::optional<platform::Picture> image) {
                // The target is touched only after this hop to the main queue, whichever thread
                // delivers the image.
                platform::onMain([self, url, levels, index, imageView, image = std::move(image)]() mutable {
                    self->levelArrived(url, std::move(levels), index, imageView, std::move(image));
                });
            });
    });
}

void ProgressiveImageLadder::levelArrived(const URL& url, Levels levels, std::size_t index,
                                          const std::weak_ptr<ProgressiveImageTarget>& imageView,
                                          std::optional<platform::Picture> image) {
    // The view may have gone while the level was being fetched; the lock keeps it alive until this
    // call returns.
    const std::shared_ptr<ProgressiveImageTarget> target = imageView.lock();
    if (!target) return;
    if (!image || image->isNull()) {
        // A level that cannot be had is passed over without a pause.
        loadLevel(url, std::move(levels), index + 1, imageView);
        return;
    }
    target->showLevelImage(*image);
    platform::onMainAfter(platform::Duration(kNextLevelDelay),
                          [self = shared_from_this(), url, levels = std::move(levels), index, imageView]() mutable {
                              self->loadLevel(url, std::move(levels), index + 1, imageView);
                          });
}

}  // namespace vt
