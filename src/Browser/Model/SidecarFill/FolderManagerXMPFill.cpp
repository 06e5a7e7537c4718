// SPDX-License-Identifier: GPL-3.0-or-later
// The background sidecar fill: a listing carries no sidecar metadata; a worker on the fill
// queue reads it image by image and hands it to the main queue in batches, where it is merged
// into the published lists. A newer fill makes every older one stale: a stale worker stops
// before its next file and its batches still on their way are dropped.
#include "Browser/Filters/FilterState.h"
#include "Browser/Items/PathText.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/FolderManagerSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Logging/Log.h"

#include <unordered_map>
#include <utility>

namespace vt {

using namespace folder_manager_detail;

void FolderManager::startXMPFill(const std::vector<BrowserItem>& items, const URL& folder) {
    std::int64_t generation = 0;
    {
        std::lock_guard guard(xmpFill_->xmpFillLock);
        generation = ++xmpFill_->xmpFillGeneration;
    }
    // The images' own paths: the fill reads a large folder for a while.
    std::vector<std::shared_ptr<const URL>> images;
    images.reserve(items.size());
    for (const auto& item : items)
        if (const ImageFile* image = item.imageFile(); image && !image->xmpMetadata && image->sharedURL())
            images.push_back(image->sharedURL());
    if (images.empty()) return;  // the older fills stay stopped all the same

    const double start = absoluteTime();
    SidecarReader read = services_.makeSidecarFillReader ? services_.makeSidecarFillReader() : services_.sidecarMetadata;
    xmpFillQueue_->async([weak = weak_from_this(), counter = xmpFill_, generation, folder, images = std::move(images),
                          start, read = std::move(read)]() mutable {
        runXMPFill(weak, std::move(counter), generation, std::move(folder), std::move(images), start, std::move(read));
    });
}

// Fill queue. Touches nothing of the model but the generation; batches travel by value.
void FolderManager::runXMPFill(const std::weak_ptr<FolderManager>& model, std::shared_ptr<XMPFillCounter> counter,
                               std::int64_t generation, URL folder, std::vector<std::shared_ptr<const URL>> images,
                               double start, SidecarReader read) {
    if (model.expired()) return;
    auto deliver = [&](XMPFillBatch batch) {
        platform::onMain([model, batch = std::move(batch)]() mutable {
            if (auto self = model.lock()) self->deliverXMPFillBatch(std::move(batch));
        });
    };
    XMPFillBatch batch{generation, {}, false, folder, 0, 0, start};
    std::int64_t found = 0;
    double lastDelivery = absoluteTime();
    for (const auto& shared : images) {
        const URL& image = *shared;
        if (counter->current() != generation) return;
        if (auto metadata = read ? read(image) : std::nullopt) {
            batch.metadata.emplace(image, std::move(*metadata));
            ++found;
        }
        // A few publications for a large folder, not one per image.
        if (!batch.metadata.empty() && absoluteTime() - lastDelivery > xmpFillBatchIntervalSeconds) {
            lastDelivery = absoluteTime();
            deliver(std::exchange(batch, XMPFillBatch{generation, {}, false, folder, 0, 0, start}));
        }
    }
    if (counter->current() != generation) return;
    batch.final = true;
    batch.count = static_cast<std::int64_t>(images.size());
    batch.found = found;
    deliver(std::move(batch));
}

void FolderManager::deliverXMPFillBatch(XMPFillBatch batch) {
    if (xmpFill_->current() != batch.generation) return;
    mergeXMPMetadata(batch.metadata, batch.final);
    if (!batch.final) return;
    VT_BLOG("📂 XMP " + lastPathComponent(batch.folder) + ": " + std::to_string(batch.count) +
            " files read in the background " + "in " + millisecondsText(absoluteTime() - batch.start) + " ms (" +
            std::to_string(batch.found) + " with metadata)");
}

void FolderManager::mergeXMPMetadata(const std::map<URL, XMPMetadata>& metadata, bool final) {
    if (!metadata.empty()) {
        // Only the metadata changes; `hasXMPSidecar` keeps what the listing found. Both lists
        // share one copy of each image's metadata.
        std::unordered_map<const XMPMetadata*, SharedValue<XMPMetadata>> shared;
        shared.reserve(metadata.size());
        auto merged = [&](ImageFile& image) {
            const auto found = metadata.find(image.url());
            if (found == metadata.end()) return;
            SharedValue<XMPMetadata>& value = shared[&found->second];
            if (!value) value = found->second;
            image.xmpMetadata = value;
        };
        auto items = currentItems_.get();
        for (auto& item : items)
            if (ImageFile* image = item.imageFile()) merged(*image);
        currentItems_.set(std::move(items));
        auto images = allImages_.get();
        for (auto& image : images) merged(image);
        allImages_.set(std::move(images));
        applyFilters();
    }
    if (final) filterState_->updateOptions(currentItems_.get(), true);
}

}  // namespace vt
