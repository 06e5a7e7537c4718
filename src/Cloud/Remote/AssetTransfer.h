// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Blobs to and from the server, in chunks. An upload that breaks starts again from what the
// server says it holds; a download that breaks asks again from what was written. Only the files
// of this folder include it (it brings in gRPC).

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Remote/ServerConnection.h"

#include <StoreProtocol/store_service.grpc.pb.h>

#include <filesystem>
#include <vector>

namespace vt::cloud::remote {

class AssetTransfer {
public:
    // A chunk of a blob on the wire: far under the largest message, large enough that a fast
    // link is not held up by per-message costs.
    static constexpr std::size_t chunkBytes = 256 * 1024;
    // Attempts of one transfer before its error is reported.
    static constexpr int attempts = 5;
    // Blobs up to this size are sent whole right after their start, without waiting for the
    // server's offset: resuming them would save little, and the wait costs a round trip each.
    static constexpr std::uint64_t wholeBlobBytesAtMost = 4 * chunkBytes;
    // Blobs sent whole whose completion may be outstanding at once.
    static constexpr std::size_t blobsAhead = 16;
    // Blobs named on one stream: as many as the server takes on one by default.
    static constexpr std::size_t blobsPerStream = 64;

    AssetTransfer(vantrel::store::v1::Store::Stub& stub, const ServerConnection& connection,
                  std::filesystem::path downloadFolder)
        : stub_(stub), connection_(connection), downloads_(std::move(downloadFolder)) {}

    struct Uploaded {
        std::string contentHash;
        std::uint64_t size = 0;
        // The copy the blob was sent from (see Copies), now the caller's to keep or remove.
        std::filesystem::path copy;
    };
    // Where files up to `bytesAtMost` are copied as they are hashed, and sent from: the copy
    // holds exactly what the server checked, whatever the caller writes into its file meanwhile.
    struct Copies {
        std::filesystem::path folder;
        std::uint64_t bytesAtMost = 0;
    };
    // Sends the files (in their order) until the server holds each whole and has checked its
    // hash: as many on one stream as the server takes, each blob named as soon as the previous
    // one's bytes are sent, the small ones without waiting for an answer. assetFileNotFound
    // when a file cannot be read; operationCancelled once the flag is set. Copies made for a
    // failed upload are removed; none are made without a folder.
    CloudResult<std::vector<Uploaded>> upload(const std::vector<std::filesystem::path>& files, const CancelFlag& cancel,
                                              const Copies& copies);
    // Fetches the blob into a file of its own under the download folder, checked against its
    // hash; the asset removes the file when its last copy goes.
    CloudResult<Asset> download(const std::string& ticket, const std::string& contentHash, std::uint64_t size);
    // The same from a local file believed to hold the blob (one this device uploaded): a copy of
    // its own under the download folder, checked against the hash as a download is.
    CloudResult<Asset> copyLocal(const std::filesystem::path& file, const std::string& contentHash, std::uint64_t size);
    // The same from an upload's copy, which holds the blob: a link of its own to it, not read.
    CloudResult<Asset> linkLocal(const std::filesystem::path& copy, const std::string& contentHash, std::uint64_t size);

private:
    // A new file of its own under the download folder, removed with the asset.
    CloudResult<std::pair<Asset, int>> newDownloadFile(const std::string& contentHash, std::uint64_t size);
    struct Outgoing;
    struct StreamOutcome;
    // One stream from the first blob not yet complete; moves `next` past each blob completed.
    StreamOutcome send(std::vector<Outgoing>& blobs, std::size_t& next, const CancelFlag& cancel);
    // Time for a transfer of this size even on a slow line, plus the ordinary call's.
    std::chrono::milliseconds deadlineFor(std::uint64_t bytes) const;

    vantrel::store::v1::Store::Stub& stub_;
    const ServerConnection& connection_;
    std::filesystem::path downloads_;
};

}  // namespace vt::cloud::remote
