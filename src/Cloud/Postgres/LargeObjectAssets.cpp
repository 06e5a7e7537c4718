// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Postgres/LargeObjectAssets.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Foundation/UUID.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vt::cloud::postgres {

namespace fs = std::filesystem;

namespace {

// Stores files on the server under the SHA-256 of their content and brings them back as private
// local copies. Uploading hashes the file first, asks the server whether sending it can be
// skipped, then streams it in pieces while hashing again. Downloading streams pieces into a
// temporary file, checks the hash, and moves the file into a local cache from which callers get
// their own link or copy. Both directions run inside a savepoint or transaction on the shared
// connection, so that a failure halfway can be undone, and the descriptor wrapper closes files on
// early returns.
struct OwnedFileDescriptor {
    int fd = -1;
    ~OwnedFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `size` bytes, retrying short reads; the count read, or -1.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    // Filling the whole buffer lets callers treat a count below `size` as the end of the file, and
    // 0 as nothing left.
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the hex digest and the byte count. With 256 KiB pieces, a file of 600000 bytes is read
// as 262144, 262144 and 75712 bytes, and the next read gives 0 and ends the loop.
Result<std::pair<std::string, std::uint64_t>> hashFile(const fs::path& source) {
    OwnedFileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Error::fromErrno(errno, "cannot read asset " + source.string());
    platform::SHA256 sha;
    std::vector<char> buffer(LargeObjectAssets::chunkSize);
    std::uint64_t size = 0;
    for (;;) {
        ssize_t n = readFully(in.fd, buffer.data(), buffer.size());
        if (n < 0) return Error::fromErrno(errno, "cannot read asset " + source.string());
        if (n == 0) break;
        // The limit is tested on the running total, including the piece just read, so a file over
        // it is given up early instead of being hashed to its end.
        if (auto tooLarge = RequestLimits::checkCopied(source, size + static_cast<std::uint64_t>(n))) return *tooLarge;
        sha.update(buffer.data(), static_cast<std::size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    auto digest = sha.finish();
    return std::make_pair(platform::toHex(digest.data(), digest.size()), size);
}

}  // namespace

bool LargeObjectAssets::known(const std::string& hash, std::optional<std::int64_t> zone) {
    auto st = db_.prepare("SELECT vt_asset_known(?, ?)");
    // Without a zone the first parameter goes out as NULL.
    if (zone) st.bind(1, *zone);
    else st.bindNull(1);
    st.bind(2, hash);
    // Results come back in text format here, where PostgreSQL writes a true boolean as "t". A
    // failed query also answers false.
    return st.step() && st.text(0) == "t";
}

// Works in two passes: the first finds the hash, so that content already known costs no upload;
// the second sends the bytes.
Result<LargeObjectAssets::Blob> LargeObjectAssets::put(const fs::path& source) {
    auto hashed = hashFile(source);
    if (!hashed) return hashed.error();
    const auto& [hash, size] = *hashed;
    if (known(hash, std::nullopt)) return Blob{hash, size};

    OwnedFileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Error::fromErrno(errno, "cannot read asset " + source.string());
    // Its own transaction, or a savepoint inside the caller's.
    std::optional<PgSavepoint> savepoint;
    std::optional<PgTransaction> tx;
    // BEGIN cannot nest, so inside a caller's transaction a savepoint takes its place, and a
    // failed upload then undoes its own steps without ending the caller's work.
    if (db_.inTransaction()) savepoint.emplace(db_);
    else if (!tx.emplace(db_).began()) return Error{EIO, db_.lastError()};
    auto begin = db_.prepare("SELECT vt_asset_begin()");
    if (!begin.step()) return Error{EIO, db_.lastError()};
    // The object's id is kept as text and cast back with ?::oid in the calls below.
    const std::string object = begin.text(0);
    // The file is hashed again on the way up: it may have changed since the first pass.
    platform::SHA256 sha;
    std::vector<char> buffer(chunkSize);
    std::uint64_t sent = 0;
    for (;;) {
        ssize_t n = readFully(in.fd, buffer.data(), buffer.size());
        if (n < 0) return Error::fromErrno(errno, "cannot read asset " + source.string());
        if (n == 0) break;
        // The file may have grown since it was hashed.
        if (auto tooLarge = RequestLimits::checkCopied(source, sent + static_cast<std::uint64_t>(n))) return *tooLarge;
        sha.update(buffer.data(), static_cast<std::size_t>(n));
        auto append = db_.prepare("SELECT vt_asset_append(?::oid, ?)");
        // Sent in binary format, so zero bytes and other unprintable content need no escaping.
        append.bind(1, object).bindBinary(2, buffer.data(), static_cast<std::size_t>(n));
        if (!append.run()) return Error{EIO, db_.lastError()};
        sent += static_cast<std::uint64_t>(n);
    }
    auto digest = sha.finish();
    const std::string sentHash = platform::toHex(digest.data(), digest.size());
    auto finish = db_.prepare("SELECT vt_asset_finish(?::oid, ?)");
    finish.bind(1, object).bind(2, sentHash);
    if (!finish.step()) return Error{EIO, db_.lastError()};
    // The query itself can succeed and still answer no, so the row's value is tested apart from
    // step().
    if (finish.text(0) != "t") return Error{EIO, "the server refused the asset's content"};
    // Reached only when the server accepted the content. The returns above leave the savepoint
    // unreleased, and its destructor rolls back.
    if (savepoint) savepoint->release();
    else if (auto s = tx->commit(); !s) return s.error();
    // Hash and size come from the second pass, so they describe the bytes that were sent even if
    // the file changed after the first.
    return Blob{sentHash, sent};
}

// Call it right after the failed read, while the connection still holds that read's state and
// message.
Error LargeObjectAssets::refused(const std::string& hash) const {
    // insufficient_privilege: no record the caller may read holds it; no_data_found: it is gone.
    const int code = db_.lastState() == "42501" ? EACCES : db_.lastState() == "P0002" ? ENOENT : EIO;
    return Error{code, "asset " + hash + ": " + db_.lastError()};
}

Result<Asset> LargeObjectAssets::fetch(const std::string& hash, std::uint64_t size) {
    // The hash becomes a file name below, so it is checked before a path is built from it.
    if (!embedded::AssetStore::isValidHash(hash)) return Error{EINVAL, "not a blob name"};
    const fs::path folder = embedded::AssetStore::downloadFolder();
    const fs::path cached = folder / "blobs" / hash;
    std::error_code ec;
    fs::create_directories(cached.parent_path(), ec);
    // A cached file of another size is not used; the download replaces it.
    if (fs::is_regular_file(cached, ec) && fs::file_size(cached, ec) == size) {
        // The copy was made for someone else: this caller gets it only on the store's word.
        PgSavepoint savepoint(db_);
        // Asks for zero bytes at offset 0: just whether the read is allowed matters, not what it
        // returns.
        auto allowed = db_.prepare("SELECT vt_asset_read(?, 0, 0)");
        allowed.bind(1, hash);
        if (!allowed.step()) return refused(hash);
        savepoint.release();
    } else {
        // A refused piece must not end the caller's transaction.
        PgSavepoint savepoint(db_);
        // The random name together with O_EXCL keeps parallel downloads of one blob out of each
        // other's files. It lies in the same folder as the final name, so the rename stays within
        // one file system.
        const fs::path temporary = folder / "blobs" / ("download-" + UUID::random().lowercaseString());
        OwnedFileDescriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (out.fd < 0) return Error::fromErrno(errno, "cannot create " + temporary.string());
        // The error is built before the removal runs, so errno and the connection's last state are
        // read before cleanup can change them.
        auto fail = [&](Error error) {
            fs::remove(temporary, ec);
            return error;
        };
        platform::SHA256 sha;
        for (std::uint64_t offset = 0;;) {
            auto piece = db_.prepare("SELECT vt_asset_read(?, ?, ?)");
            piece.bind(1, hash).bind(2, static_cast<std::int64_t>(offset)).bind(3, static_cast<std::int64_t>(chunkSize)).binaryResults();
            if (!piece.step()) return fail(refused(hash));
            const std::string data = piece.text(0);
            // Covers a blob whose size is an exact multiple of the chunk: 524288 bytes arrive as
            // two full pieces, then an empty one. Other sizes end at the short piece below.
            if (data.empty()) break;
            sha.update(data.data(), data.size());
            if (!writeFully(out.fd, data.data(), data.size())) return fail(Error::fromErrno(errno, "cannot write " + temporary.string()));
            offset += data.size();
            if (data.size() < chunkSize) break;
        }
        auto digest = sha.finish();
        // Checked before the rename, so a download with the wrong content does not reach the cache
        // under this hash.
        if (platform::toHex(digest.data(), digest.size()) != hash) return fail(Error{EIO, "asset " + hash + " arrived damaged"});
        if (::rename(temporary.c_str(), cached.c_str()) != 0) return fail(Error::fromErrno(errno, "cannot keep asset " + hash));
        savepoint.release();
    }
    const fs::path copy = folder / (UUID::random().lowercaseString() + ".asset");
    // A hard link costs no extra space, and removing it leaves the cached file in place. Where
    // linking fails, the content is copied.
    if (::link(cached.c_str(), copy.c_str()) != 0) {
        fs::copy_file(cached, copy, ec);
        if (ec) return Error{ec.value(), "cannot copy asset " + hash};
    }
    return Asset::fetched(copy, hash, size);
}

}  // namespace vt::cloud::postgres
