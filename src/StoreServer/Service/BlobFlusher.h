// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace vt::storeserver {

// Writes checked uploads to disk behind the stream that received them: each complete blob is
// handed over as it completes, so that the save naming it later finds its bytes on disk and its
// own sync has (almost) nothing left to wait for. The save still syncs every file it takes;
// this only moves the wait off its path. One thread; at most `filesAtMost` files wait, past
// that a blob is simply left to the save's sync.
class BlobFlusher {
public:
    explicit BlobFlusher(std::size_t filesAtMost = 256);
    // Closes what still waits, unflushed.
    ~BlobFlusher();
    BlobFlusher(const BlobFlusher&) = delete;
    BlobFlusher& operator=(const BlobFlusher&) = delete;

    // Takes (and in the end closes) the open descriptor of a complete blob.
    void flush(int fd);

private:
    void run();

    const std::size_t filesAtMost_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vt::storeserver
