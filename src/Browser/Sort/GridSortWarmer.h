// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt {

// Reads image metadata ahead on a background queue, so that capture dates and file sizes
// become available for sorting, and asks for a re-sort as they arrive. Each request starts a
// new generation; a job stops at its next image once its generation is no longer current.
class GridSortWarmer : public std::enable_shared_from_this<GridSortWarmer> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    static constexpr const char* queueLabel = "com.plumbrook.gridsort.warm";
    // At most one re-sort request per this many reads, and only after `noticeInterval`.
    static constexpr int readsPerNotice = 64;
    static constexpr double noticeIntervalSeconds = 1.0;

    static GridSortWarmer& shared();
    static std::shared_ptr<GridSortWarmer> make();
    explicit GridSortWarmer(PrivateKey);

    // Starts a new generation and, when `urls` is not empty, a job that reads the metadata of
    // those not yet read, in order. `update` runs on the main thread while the generation is
    // current: now and then during the job and once at its end when it read anything.
    void warm(std::vector<std::filesystem::path> urls, std::function<void()> update);
    // The same for paths shared with the image values they come from (`ImageFile::sharedURL`),
    // so that a job over a large folder does not hold a copy of every path.
    using SharedURLs = std::vector<std::shared_ptr<const std::filesystem::path>>;
    void warmShared(SharedURLs urls, std::function<void()> update);
    // Starts a new generation without work, so that the job in flight stops.
    void cancel();

    std::int64_t currentGeneration() const;

private:
    void runJob(const SharedURLs& urls, std::int64_t generation,
                const std::function<void()>& update);
    void sendNotice(std::int64_t generation, const std::function<void()>& update);

    platform::QueuePtr queue_;
    mutable std::mutex lock_;
    std::int64_t generation_ = 0;
};

}  // namespace vt
