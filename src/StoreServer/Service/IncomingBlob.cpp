// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/IncomingBlob.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace vt::storeserver {

// Stages a blob in a file while keeping a running hash and byte count of it. open brings both up
// to date with what the file already holds, append extends file, hash and count together, and
// matches closes the hash, so it comes after the last append.
Result<std::unique_ptr<IncomingBlob>> IncomingBlob::open(const std::filesystem::path& part, bool resume) {
    const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0600);
    if (fd < 0) return Error::fromErrno(errno, "cannot stage " + part.string());
    auto blob = std::make_unique<IncomingBlob>(fd);
    // What an earlier stream left is read once, so that the hash covers it.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // Reading to the end also leaves the file position there, which is where append's writes
        // go on.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::fromErrno(errno, "cannot read " + part.string());
        if (n == 0) break;
        blob->hash_.update(buffer.data(), static_cast<std::size_t>(n));
        blob->offset_ += static_cast<std::uint64_t>(n);
    }
    return blob;
}

Result<void> IncomingBlob::append(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // write may take only part of the bytes, so the loop goes on from `done`.
        const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::fromErrno(errno, "cannot stage the upload");
        done += static_cast<std::size_t>(n);
    }
    // Hash and offset move only once the whole piece is written; after a failed write the file may
    // hold bytes that neither counts.
    hash_.update(bytes.data(), bytes.size());
    offset_ += bytes.size();
    return {};
}

bool IncomingBlob::matches(const std::string& contentHash) {
    const auto digest = hash_.finish();
    return platform::toHex(digest.data(), digest.size()) == contentHash;
}

}  // namespace vt::storeserver
