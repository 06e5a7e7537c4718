// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/BlobFlusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace vt::storeserver {

// Passes descriptors from flush() through a bounded queue to one thread, which syncs and closes
// them in batches. The thread starts in the constructor, so its member has to stay declared last,
// after the state it uses.
BlobFlusher::BlobFlusher(std::size_t filesAtMost) : filesAtMost_(filesAtMost), thread_([this] { run(); }) {}

BlobFlusher::~BlobFlusher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    for (int fd : waiting_) ::close(fd);
}

void BlobFlusher::flush(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard lock(mutex_);
        // Once queued, the descriptor is the thread's and fd becomes -1; when full or stopping it
        // keeps its value and is closed below, unsynced.
        if (!stopping_ && waiting_.size() < filesAtMost_) {
            waiting_.push_back(fd);
            fd = -1;
        }
    }
    if (fd >= 0) ::close(fd);
    else wake_.notify_one();
}

void BlobFlusher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        std::vector<int> files(waiting_.begin(), waiting_.end());
        waiting_.clear();
        // Unlocked while the disk works, so flush() never waits for a sync.
        lock.unlock();
        // All of them start writing before any is waited for, as a save syncs its files.
        for (int fd : files) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        for (int fd : files) {
            (void)::fsync(fd);
            ::close(fd);
        }
        lock.lock();
    }
}

}  // namespace vt::storeserver
