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

}  // namespace

std::chrono::milliseconds AssetTransfer::deadlineFor(std::uint64_t bytes) const {
    // 64 KB/s is far below any line a photographer syncs over.
    return connection_.callDeadline + std::chrono::milliseconds(bytes / 64);
}

CloudResult<AssetTransfer::Uploaded> AssetTransfer::upload(const fs::path& file, const CancelFlag& cancel) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string() + ": " + ec.message());
    if (size > RequestLimits::maximumBlobBytes)
        return CloudError(ErrorCode::limitExceeded, file.filename().string() + " is larger than the store takes");
    auto hash = platform::SHA256::hexHashOfFile(file, RequestLimits::maximumBlobBytes + 1);
    if (!hash) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string());
    const Uploaded blob{*hash, size};

    CloudError last(ErrorCode::networkFailure, "the upload did not finish");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        pauseBeforeAttempt(attempt);
        if (cancelled(cancel)) return CloudError(ErrorCode::operationCancelled, "cancelled");
        grpc::ClientContext context;
        prepare(context, connection_, deadlineFor(size));
        auto stream = stub_.UploadAsset(&context);
        pb::UploadMessage start;
        start.mutable_start()->set_content_hash(blob.contentHash);
        start.mutable_start()->set_size(blob.size);
        pb::UploadAck ack;
        if (!stream->Write(start) || !stream->Read(&ack)) {
            grpc::Status status = stream->Finish();
            last = errorOf(status, context, connection_.address);
            if (isPassing(status)) continue;
            return last;
        }
        if (ack.failed()) {
            stream->WritesDone();
            (void)stream->Finish();
            return storeprotocol::fromMessage(ack.error());
        }
        if (!ack.complete()) {
            // The acknowledgements are read beside the writes, so the server never waits on
            // this side to take them.
            // Read after the join only.
            pb::UploadAck final;
            bool finished = false;
            std::thread reader([&] {
                pb::UploadAck next;
                while (stream->Read(&next)) {
                    if (next.failed() || next.complete()) {
                        final = next;
                        finished = true;
                    }
                }
            });
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            platform::FileDescriptor in(fd);
            // Why the writes stopped early: the caller's cancel or an unreadable file end the
            // call here; a write the stream refuses means the server ended it, and Finish says why.
            enum class Stop { no, cancelled, unreadable, serverEnded } stop = Stop::no;
            if (fd < 0 || ::lseek(fd, off_t(std::min<std::uint64_t>(ack.offset(), size)), SEEK_SET) < 0)
                stop = Stop::unreadable;
            std::string chunk(chunkBytes, '\0');
            std::uint64_t sent = std::min<std::uint64_t>(ack.offset(), size);
            while (stop == Stop::no && sent < size) {
                if (cancelled(cancel)) {
                    stop = Stop::cancelled;
                    break;
                }
                const ssize_t n = ::read(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), size - sent));
                if (n <= 0) {
                    stop = Stop::unreadable;
                    break;
                }
                pb::UploadMessage part;
                part.set_chunk(chunk.data(), std::size_t(n));
                if (!stream->Write(part)) {
                    stop = Stop::serverEnded;
                    break;
                }
                sent += std::uint64_t(n);
            }
            if (stop == Stop::no) stream->WritesDone();
            else if (stop != Stop::serverEnded) context.TryCancel();
            reader.join();
            grpc::Status status = stream->Finish();
            if (stop == Stop::cancelled) return CloudError(ErrorCode::operationCancelled, "cancelled");
            if (stop == Stop::unreadable) return CloudError(ErrorCode::assetFileNotFound, "cannot read " + file.string());
            if (finished && final.failed()) return storeprotocol::fromMessage(final.error());
            if (finished && final.complete()) return blob;
            if (!status.ok()) {
                last = errorOf(status, context, connection_.address);
                if (isPassing(status)) continue;
                return last;
            }
            // The file changed under the upload: its hash no longer holds.
            return CloudError(ErrorCode::assetFileNotFound, file.string() + " changed while it was sent");
        }
        stream->WritesDone();
        (void)stream->Finish();
        return blob;
    }
    return last;
}

CloudResult<Asset> AssetTransfer::download(const std::string& ticket, const std::string& contentHash, std::uint64_t size) {
    std::error_code ec;
    fs::create_directories(downloads_, ec);
    const fs::path target = downloads_ / ("asset-" + UUID::random().lowercaseString());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return CloudError(ErrorCode::internalError, "cannot write into " + downloads_.string());
    // The asset owns the file from here: any failure below removes it with the value.
    Asset asset = Asset::fetched(target, contentHash, size);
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
    if (written != size) return last;
    if (::fsync(fd) != 0) return CloudError(ErrorCode::internalError, "cannot write " + target.string());
    auto hash = platform::SHA256::hexHashOfFile(target);
    if (!hash || *hash != contentHash)
        return CloudError(ErrorCode::networkFailure, "the downloaded asset does not match its hash");
    return asset;
}

}  // namespace vt::cloud::remote
