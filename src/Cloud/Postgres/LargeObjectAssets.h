// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Asset.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::cloud::postgres {

class PgConnection;

// Content-addressed blobs as large objects on the server, streamed in fixed chunks both
// ways so that memory stays flat whatever the file size. The server checks the content
// against its hash before it keeps a blob, and hands pieces out only to callers who may
// read a record that holds it.
class LargeObjectAssets {
public:
    struct Blob {
        std::string hash;
        std::uint64_t size = 0;
    };
    static constexpr std::size_t chunkSize = 256 * 1024;

    // `db` names the user every read is for: the store hands him pieces of a blob only while a
    // record he may read holds it.
    explicit LargeObjectAssets(PgConnection& db) : db_(db) {}

    // Uploads the file unless this user sent its content before. Runs its own transaction.
    Result<Blob> put(const std::filesystem::path& source);
    // Whether a record of this user may list the blob without sending it again: the server
    // has it and this user uploaded it, or the zone (when given) lists it already. Knowing a
    // hash is not enough, or anyone could claim another user's blob by its hash.
    bool known(const std::string& hash, std::optional<std::int64_t> zone);
    // A private, readable copy of the blob: downloaded once per process into the download
    // folder, then linked for each caller, each of whom the store asks about first. Call inside
    // the caller's read transaction.
    Result<Asset> fetch(const std::string& hash, std::uint64_t size);

private:
    // Why the store refused a read: EACCES, ENOENT, or EIO for anything else.
    Error refused(const std::string& hash) const;

    PgConnection& db_;
};

}  // namespace vt::cloud::postgres
