// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/AssetTransfer.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Remote/RemoteCall.h"
#include "Platform/Files/FileDescriptor.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Foundation/UUID.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vt::cloud::remote {

namespace fs = std::filesystem;
namespace pb = vantrel::store::v1;

namespace {

// A pause before the next attempt of a transfer whose link broke: 0.5 s, then doubling.
void pauseBeforeAttempt(int attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250 << std::min(attempt, 5)));
}

bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

struct HashedCopy {
    std::string contentHash;
    std::uint64_t size = 0;
};

// Copies `in` into `out` and hashes the bytes as they are copied, so that the copy holds what
// was hashed; nothing when more than `bytesAtMost` come, or a read or write fails.
std::optional<HashedCopy> copyHashing(int in, int out, std::uint64_t bytesAtMost) {
    std::string buffer(AssetTransfer::chunkBytes, '\0');
    platform::SHA256 hash;
    std::uint64_t copied = 0;
    ssize_t n = 0;
    for (; (n = ::read(in, buffer.data(), buffer.size())) > 0; copied += std::uint64_t(n)) {
        if (copied + std::uint64_t(n) > bytesAtMost || ::write(out, buffer.data(), std::size_t(n)) != n) return std::nullopt;
        hash.update(buffer.data(), std::size_t(n));
    }
    if (n < 0) return std::nullopt;
    const auto digest = hash.finish();
    return HashedCopy{platform::toHex(digest.data(), digest.size()), copied};
}

// The file's hash and size as copied into a new file under `folder`, which the caller owns.
std::optional<std::pair<HashedCopy, fs::path>> copyIntoFolder(const fs::path& file, const fs::path& folder, std::uint64_t bytesAtMost) {
    platform::FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return std::nullopt;
    const fs::path copy = folder / ("upload-" + UUID::random().lowercaseString());
    platform::FileDescriptor out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return std::nullopt;
    auto hashed = copyHashing(in.get(), out.get(), bytesAtMost);
    if (!hashed) {
        std::error_code ec;
        fs::remove(copy, ec);
        return std::nullopt;
    }
    return std::make_pair(*hashed, copy);
}

// The copies an upload made, removed unless it succeeded.
struct MadeCopies {
    std::vector<fs::path> files;
    bool handedOver = false;
    ~MadeCopies() {
        std::error_code ec;
        if (!handedOver)
            for (const auto& file : files) fs::remove(file, ec);
    }
};

}  // namespace

std::chrono::milliseconds AssetTransfer::deadlineFor(std::uint64_t bytes) const {
    // 64 KB/s is far below any line a photographer syncs over.
    return connection_.callDeadline + std::chrono::milliseconds(bytes / 64);
}

struct AssetTransfer::Outgoing {
    fs::path file;
    Uploaded blob;
    // What is sent: the file, or the copy made of it as it was hashed.
    const fs::path& source() const { return blob.copy.empty() ? file : blob.copy; }
};

struct AssetTransfer::StreamOutcome {
    // Set when the upload is over for good (a blob refused, a file unreadable, cancelled).
    std::optional<CloudError> error;
    // The link's failure, worth another stream.
    std::optional<CloudError> passing;
};

namespace {

// The server's acknowledgements, read beside the writes so that it never waits on this side to
// take them.
class AckQueue {
public:
    void push(pb::UploadAck ack) {
        std::lock_guard lock(mutex_);
        acks_.push_back(std::move(ack));
        ready_.notify_one();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    // The next acknowledgement; nothing once the stream has ended.
    std::optional<pb::UploadAck> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !acks_.empty() || closed_; });
        if (acks_.empty()) return std::nullopt;
        pb::UploadAck ack = std::move(acks_.front());
        acks_.pop_front();
        return ack;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<pb::UploadAck> acks_;
    bool closed_ = false;
};

}  // namespace

CloudResult<std::vector<AssetTransfer::Uploaded>> AssetTransfer::upload(const std::vector<fs::path>& files, const CancelFlag& cancel,
                                                                        const Copies& copies) {
    std::vector<Outgoing> blobs;
    MadeCopies made;
    for (const auto& file : files) {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(file, ec);
        if (ec) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string() + ": " + ec.message());
        if (size > RequestLimits::maximumBlobBytes)
            return CloudError(ErrorCode::limitExceeded, file.filename().string() + " is larger than the store takes");
        if (!copies.folder.empty() && size <= copies.bytesAtMost) {
            // A file that grew past the bound meanwhile, or a copy that cannot be written, goes
            // up from the file itself.
            if (auto copied = copyIntoFolder(file, copies.folder, std::min(copies.bytesAtMost, RequestLimits::maximumBlobBytes))) {
                made.files.push_back(copied->second);
                blobs.push_back({file, {copied->first.contentHash, copied->first.size, copied->second}});
                continue;
            }
        }
        auto hash = platform::SHA256::hexHashOfFile(file, RequestLimits::maximumBlobBytes + 1);
        if (!hash) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string());
        blobs.push_back({file, {*hash, size, {}}});
    }

    CloudError last(ErrorCode::networkFailure, "the upload did not finish");
    std::size_t next = 0;
    for (int failures = 0; next < blobs.size();) {
        if (failures >= attempts) return last;
        pauseBeforeAttempt(failures);
        if (cancelled(cancel)) return CloudError(ErrorCode::operationCancelled, "cancelled");
        const std::size_t before = next;
        StreamOutcome outcome = send(blobs, next, cancel);
        if (outcome.error) return *outcome.error;
        if (outcome.passing) last = *outcome.passing;
        // A stream the server ended after its last blob is no failure; one that moved nothing is.
        if (outcome.passing || next == before) ++failures;
        else failures = 0;
    }
    std::vector<Uploaded> uploaded;
    for (const auto& blob : blobs) uploaded.push_back(blob.blob);
    made.handedOver = true;
    return uploaded;
}

AssetTransfer::StreamOutcome AssetTransfer::send(std::vector<Outgoing>& blobs, std::size_t& next, const CancelFlag& cancel) {
    std::uint64_t remaining = 0;
    for (std::size_t i = next; i < blobs.size(); ++i) remaining += blobs[i].blob.size;
    grpc::ClientContext context;
    prepare(context, connection_, deadlineFor(remaining));
    auto stream = stub_.UploadAsset(&context);
    AckQueue acks;
    std::thread reader([&] {
        pb::UploadAck ack;
        while (stream->Read(&ack)) acks.push(ack);
        acks.close();
    });

    StreamOutcome outcome;
    // Why the writes stopped early: the caller's cancel or an unreadable file end the call here;
    // a refused blob or a stream the server ended stop it too, and Finish says why.
    enum class Stop { no, cancelled, unreadable, refused, ended } stop = Stop::no;
    // The blobs whose bytes were all sent and whose completion has not been read yet, oldest
    // first: the server answers them in that order.
    std::deque<std::size_t> awaiting;
    // Reads on to the completion of the oldest: false when the stream ended first or it was refused.
    auto settleOldest = [&]() -> bool {
        while (auto ack = acks.next()) {
            if (ack->failed()) {
                outcome.error = storeprotocol::fromMessage(ack->error());
                stop = Stop::refused;
                return false;
            }
            if (ack->complete()) {
                next = awaiting.front() + 1;
                awaiting.pop_front();
                return true;
            }
        }
        stop = Stop::ended;
        return false;
    };
    auto settleAll = [&] {
        while (!awaiting.empty() && settleOldest()) {
        }
    };
    std::string chunk(chunkBytes, '\0');
    // The blob's bytes from `from` on; false (and why in `stop`) when they could not all go.
    auto sendBytes = [&](std::size_t i, std::uint64_t from) -> bool {
        const std::uint64_t size = blobs[i].blob.size;
        platform::FileDescriptor in(::open(blobs[i].source().c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0 || ::lseek(in.get(), off_t(from), SEEK_SET) < 0) {
            outcome.error = CloudError(ErrorCode::assetFileNotFound, "cannot read " + blobs[i].file.string());
            stop = Stop::unreadable;
            return false;
        }
        for (std::uint64_t sent = from; sent < size;) {
            if (cancelled(cancel)) {
                stop = Stop::cancelled;
                return false;
            }
            const ssize_t n = ::read(in.get(), chunk.data(), std::min<std::uint64_t>(chunk.size(), size - sent));
            if (n <= 0) {
                outcome.error = CloudError(ErrorCode::assetFileNotFound, "cannot read " + blobs[i].file.string());
                stop = Stop::unreadable;
                return false;
            }
            pb::UploadMessage part;
            part.set_chunk(chunk.data(), std::size_t(n));
            if (!stream->Write(part)) {
                stop = Stop::ended;
                return false;
            }
            sent += std::uint64_t(n);
        }
        return true;
    };

    for (std::size_t i = next, named = 0; i < blobs.size() && named < blobsPerStream && stop == Stop::no; ++i, ++named) {
        if (cancelled(cancel)) {
            stop = Stop::cancelled;
            break;
        }
        const Uploaded& blob = blobs[i].blob;
        const bool whole = blob.size <= wholeBlobBytesAtMost;
        pb::UploadMessage start;
        start.mutable_start()->set_content_hash(blob.contentHash);
        start.mutable_start()->set_size(blob.size);
        start.mutable_start()->set_sends_whole(whole);
        if (!stream->Write(start)) {
            stop = Stop::ended;
            break;
        }
        if (whole) {
            if (!sendBytes(i, 0)) break;
            awaiting.push_back(i);
            // What the server may still refuse stays small.
            while (awaiting.size() > blobsAhead && settleOldest()) {
            }
            continue;
        }
        // A larger blob goes on from what the server holds of it, which it answers after the
        // blobs before.
        settleAll();
        if (stop != Stop::no) break;
        auto first = acks.next();
        if (!first) {
            stop = Stop::ended;
            break;
        }
        if (first->failed()) {
            outcome.error = storeprotocol::fromMessage(first->error());
            stop = Stop::refused;
            break;
        }
        if (first->complete()) {
            next = i + 1;
            continue;
        }
        if (!sendBytes(i, std::min<std::uint64_t>(first->offset(), blob.size))) break;
        awaiting.push_back(i);
    }
    if (stop == Stop::no || stop == Stop::ended) settleAll();
    if (stop == Stop::no || stop == Stop::ended) stream->WritesDone();
    else context.TryCancel();
    reader.join();
    grpc::Status status = stream->Finish();
    if (stop == Stop::cancelled) outcome.error = CloudError(ErrorCode::operationCancelled, "cancelled");
    if (outcome.error) return outcome;
    if (!status.ok()) {
        CloudError error = errorOf(status, context, connection_.address);
        if (isPassing(status)) outcome.passing = error;
        else outcome.error = error;
    }
    // Blobs the server ended the stream before (it takes so many a stream) go on the next one.
    return outcome;
}

CloudResult<std::pair<Asset, int>> AssetTransfer::newDownloadFile(const std::string& contentHash, std::uint64_t size) {
    std::error_code ec;
    fs::create_directories(downloads_, ec);
    const fs::path target = downloads_ / ("asset-" + UUID::random().lowercaseString());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return CloudError(ErrorCode::internalError, "cannot write into " + downloads_.string());
    // The asset owns the file from here: any failure after removes it with the value.
    return std::make_pair(Asset::fetched(target, contentHash, size), fd);
}

CloudResult<Asset> AssetTransfer::copyLocal(const fs::path& file, const std::string& contentHash, std::uint64_t size) {
    auto made = newDownloadFile(contentHash, size);
    if (!made) return made.error();
    Asset asset = made->first;
    platform::FileDescriptor out(made->second);
    platform::FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string());
    auto copied = copyHashing(in.get(), out.get(), size);
    if (!copied || copied->size != size || copied->contentHash != contentHash)
        return CloudError(ErrorCode::assetFileNotFound, file.string() + " no longer holds the blob");
    return asset;
}

CloudResult<Asset> AssetTransfer::linkLocal(const fs::path& copy, const std::string& contentHash, std::uint64_t size) {
    std::error_code ec;
    fs::create_directories(downloads_, ec);
    const fs::path target = downloads_ / ("asset-" + UUID::random().lowercaseString());
    if (::link(copy.c_str(), target.c_str()) != 0) return CloudError(ErrorCode::assetFileNotFound, "cannot link " + copy.string());
    return Asset::fetched(target, contentHash, size);
}

CloudResult<Asset> AssetTransfer::download(const std::string& ticket, const std::string& contentHash, std::uint64_t size) {
    auto made = newDownloadFile(contentHash, size);
    if (!made) return made.error();
    Asset asset = made->first;
    const fs::path target = asset.fileURL();
    const int fd = made->second;
    platform::FileDescriptor out(fd);
    std::uint64_t written = 0;
    CloudError last(ErrorCode::networkFailure, "the download did not finish");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        pauseBeforeAttempt(attempt);
        grpc::ClientContext context;
        prepare(context, connection_, deadlineFor(size - std::min(written, size)));
        pb::DownloadRequest request;
        request.set_download_ticket(ticket);
        request.set_offset(written);
        auto stream = stub_.DownloadAsset(&context, request);
        pb::DownloadChunk chunk;
        bool broken = false;
        while (stream->Read(&chunk)) {
            if (chunk.failed()) {
                context.TryCancel();
                (void)stream->Finish();
                return storeprotocol::fromMessage(chunk.error());
            }
            const std::string& data = chunk.data();
            if (written + data.size() > size) {
                broken = true;
                context.TryCancel();
                break;
            }
            if (::write(fd, data.data(), data.size()) != ssize_t(data.size()))
                return CloudError(ErrorCode::internalError, "cannot write " + target.string());
            written += data.size();
        }
        grpc::Status status = stream->Finish();
        if (broken) return CloudError(ErrorCode::networkFailure, "the server sent more than the asset holds");
        if (status.ok()) break;
        last = errorOf(status, context, connection_.address);
        if (!isPassing(status)) return last;
    }
    // No fsync: the file is a copy that goes with its asset, and a crash leaves nothing to keep.
    if (written != size) return last;
    auto hash = platform::SHA256::hexHashOfFile(target);
    if (!hash || *hash != contentHash)
        return CloudError(ErrorCode::networkFailure, "the downloaded asset does not match its hash");
    return asset;
}

}  // namespace vt::cloud::remote
