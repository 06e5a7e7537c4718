// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileDescriptor.h"
#include "StoreServer/Service/UserBounds.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vt::storeserver {

// The answers of one upload stream, sent in order by a thread of their own while the stream's
// thread goes on reading. A blob is answered complete only once it is on disk (its bytes
// synced, its staged file renamed to its complete name and the rename synced), so that an
// upload the device was told is stored survives a crash of the machine. Completes that wait
// together are made durable together, one wait on the disk for all of them, so that a stream
// of many small blobs does not pay a wait each.
class UploadAcks {
public:
    // Sends one answer on the stream; false when the stream takes no more.
    using Send = std::function<bool()>;
    struct Blob {
        std::unique_ptr<platform::FileDescriptor> file;  // open, every byte written and checked
        std::filesystem::path part;
        std::filesystem::path complete;
        BoundHold claim;  // held until the blob has its complete name
    };
    // Makes the blobs durable under their complete names; for each, whether it is.
    using Persist = std::function<std::vector<bool>(std::vector<Blob>&)>;

    explicit UploadAcks(Persist persist = persistOnDisk);
    // finish()
    ~UploadAcks();
    UploadAcks(const UploadAcks&) = delete;
    UploadAcks& operator=(const UploadAcks&) = delete;

    // An answer, sent after those before it; false once the stream took no more.
    bool send(Send answer);
    // The blob made durable, then `complete` sent (or `failed`, when it could not be).
    bool sendOnceDurable(Blob blob, Send complete, Send failed);
    // Returns once every answer so far is sent (or dropped): the blobs' claims are given back.
    void drain();
    // Returns once every answer is sent, or dropped because the stream took no more.
    void finish();

    // Starts every blob's writing before waiting for any, renames each synced one to its
    // complete name and syncs their folders.
    static std::vector<bool> persistOnDisk(std::vector<Blob>& blobs);

private:
    struct Answer {
        Send send;
        std::optional<Blob> blob;
        Send failed;
    };
    bool enqueue(Answer answer);
    void run();

    const Persist persist_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Answer> waiting_;
    bool busy_ = false;  // a batch is being sent
    bool finishing_ = false;
    bool streamEnded_ = false;
    std::thread thread_;
};

}  // namespace vt::storeserver
