// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortWarmer.h"

#include "Browser/Neighbours/ImageFactsSource.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/SharedPaths.h"

namespace vt {

// Reads uncached image metadata on a serial background queue and asks the main thread to re-sort
// as results come in. warmShared raises the generation under the lock and queues a job carrying
// that number; the job and its notices compare it with the current one, so a later request or a
// cancel makes them stop or do nothing. Queued jobs and notices hold the warmer weakly and give up
// when it is gone.
GridSortWarmer& GridSortWarmer::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<GridSortWarmer>> instance(make());
    return **instance;
}

// weak_from_this needs an object owned by a shared_ptr, so instances are made here; the private
// key type keeps outside code from constructing one directly.
std::shared_ptr<GridSortWarmer> GridSortWarmer::make() { return std::make_shared<GridSortWarmer>(PrivateKey()); }

GridSortWarmer::GridSortWarmer(PrivateKey)
    : queue_(platform::DispatchQueue::serial(queueLabel, platform::QoS::utility)) {}

std::int64_t GridSortWarmer::currentGeneration() const {
    std::lock_guard guard(lock_);
    return generation_;
}

void GridSortWarmer::warm(std::vector<std::filesystem::path> urls, std::function<void()> update) {
    warmShared(platform::sharedPaths(std::move(urls)), std::move(update));
}

void GridSortWarmer::warmShared(SharedURLs urls, std::function<void()> update) {
    std::int64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // Raised even for an empty list, so warming nothing still stops the job in flight.
        generation = ++generation_;
    }
    if (urls.empty()) return;
    std::weak_ptr<GridSortWarmer> weak = weak_from_this();
    queue_->async([weak, urls = std::move(urls), generation, update = std::move(update)] {
        if (auto self = weak.lock()) self->runJob(urls, generation, update);
    });
}

void GridSortWarmer::cancel() {
    std::lock_guard guard(lock_);
    ++generation_;
}

void GridSortWarmer::runJob(const SharedURLs& urls, std::int64_t generation,
                            const std::function<void()>& update) {
    auto& clock = platform::Clock::current();
    auto lastNotice = clock.uptime();
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        platform::Duration(noticeIntervalSeconds));
    const auto facts = ImageFactsSource::current();
    std::int64_t reads = 0;
    for (const auto& shared : urls) {
        if (currentGeneration() != generation) return;
        const std::filesystem::path& url = *shared;
        if (facts->cachedMetadata(url)) continue;
        facts->readMetadata(url);  // leaves the result in the reader's memory
        ++reads;
        if (reads % readsPerNotice == 0) {
            const auto now = clock.uptime();
            // With 130 reads the time is checked after the 64th and the 128th; a notice goes out
            // only if more than a second has passed since the last one or the job's start.
            if (now - lastNotice > interval) {
                lastNotice = now;
                sendNotice(generation, update);
            }
        }
    }
    // Covers the reads made since the last notice; a job that found everything cached sends none.
    if (reads > 0 && currentGeneration() == generation) sendNotice(generation, update);
}

void GridSortWarmer::sendNotice(std::int64_t generation, const std::function<void()>& update) {
    std::weak_ptr<GridSortWarmer> weak = weak_from_this();
    platform::onMain([weak, generation, update] {
        auto self = weak.lock();
        // Checked again on the main thread, because a new request or a cancel may come between
        // posting and running.
        if (!self || self->currentGeneration() != generation) return;
        if (update) update();
    });
}

}  // namespace vt
