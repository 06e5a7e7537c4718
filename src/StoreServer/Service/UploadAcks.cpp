// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/UploadAcks.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace vt::storeserver {

namespace fs = std::filesystem;

UploadAcks::UploadAcks(Persist persist) : persist_(std::move(persist)) {}

UploadAcks::~UploadAcks() { finish(); }

bool UploadAcks::send(Send answer) { return enqueue(Answer{std::move(answer), std::nullopt, {}}); }

bool UploadAcks::sendOnceDurable(Blob blob, Send complete, Send failed) {
    return enqueue(Answer{std::move(complete), std::move(blob), std::move(failed)});
}

bool UploadAcks::enqueue(Answer answer) {
    std::lock_guard lock(mutex_);
    if (streamEnded_ || finishing_) return false;
    // A stream refused before its first blob never starts the thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    waiting_.push_back(std::move(answer));
    wake_.notify_one();
    return true;
}

void UploadAcks::drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return waiting_.empty() && !busy_; });
}

void UploadAcks::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void UploadAcks::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return finishing_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        std::deque<Answer> batch = std::move(waiting_);
        waiting_.clear();
        busy_ = true;
        lock.unlock();

        std::vector<Blob> blobs;
        for (auto& answer : batch)
            if (answer.blob) blobs.push_back(std::move(*answer.blob));
        // A blob whose device has gone is kept all the same: its upload resumes from it.
        const std::vector<bool> durable = blobs.empty() ? std::vector<bool>() : persist_(blobs);
        blobs.clear();  // the claims go with them
        bool ended = false;
        std::size_t next = 0;
        for (auto& answer : batch) {
            const bool ok = !answer.blob || (next < durable.size() && durable[next]);
            if (answer.blob) ++next;
            if (!ended) ended = !(ok ? answer.send() : answer.failed());
        }

        batch.clear();
        lock.lock();
        busy_ = false;
        if (ended) {
            streamEnded_ = true;
            waiting_.clear();
        }
        drained_.notify_all();
    }
}

std::vector<bool> UploadAcks::persistOnDisk(std::vector<Blob>& blobs) {
    std::vector<bool> durable(blobs.size(), false);
    for (auto& blob : blobs) ::sync_file_range(blob.file->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    std::set<fs::path> folders;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (::fdatasync(blobs[i].file->get()) != 0) continue;
        if (::rename(blobs[i].part.c_str(), blobs[i].complete.c_str()) != 0) continue;
        durable[i] = true;
        folders.insert(blobs[i].complete.parent_path());
    }
    // The renames themselves: a blob whose folder cannot be synced loses its complete name
    // again, so that its device uploads it anew rather than find it complete and not durable.
    for (const auto& folder : folders) {
        platform::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0 && ::fsync(dir.get()) == 0) continue;
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            if (!durable[i] || blobs[i].complete.parent_path() != folder) continue;
            std::error_code ignored;
            fs::remove(blobs[i].complete, ignored);
            durable[i] = false;
        }
    }
    return durable;
}

}  // namespace vt::storeserver
