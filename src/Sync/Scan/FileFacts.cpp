// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/FileFacts.h"

#include "VTLibraryKit/SyncState/VTFingerprint.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

// Gathers cheap facts about a file through POSIX calls: a status becomes a size and date, and a
// bounded read of its start becomes a fingerprint. Both status paths end in fileFactsOfStatus, so
// they share one rule for what counts as a file. A descriptor from fileHandleForReading belongs to
// the caller, who must close it.
bool sameModificationDate(Date a, Date b) {
    const auto apart = a > b ? a - b : b - a;
    return apart < std::chrono::milliseconds(1);
}

std::optional<FileFacts> fileFactsOfStatus(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    const auto since = std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec};
    return FileFacts{static_cast<std::int64_t>(info.st_size),
                     Date{std::chrono::duration_cast<Date::duration>(since)}};
}

std::optional<FileFacts> fileSizeAndModificationDate(const std::filesystem::path& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) return std::nullopt;
    return fileFactsOfStatus(info);
}

Result<int> fileHandleForReading(const std::filesystem::path& url) {
    const int handle = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return Error::fromErrno(errno, "cannot open " + url.string());
    return handle;
}

void closeFileHandle(int handle) {
    if (handle >= 0) (void)::close(handle);
}

std::optional<std::string> fingerprintOfFile(const std::filesystem::path& url, std::int64_t byteSize) {
    const auto handle = fileHandleForReading(url);
    if (!handle) return std::nullopt;
    std::string head(VTFingerprint::headByteCount, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the head is full or the
    // file ends.
    while (filled < head.size()) {
        const ssize_t got = ::read(*handle, head.data() + filled, head.size() - filled);
        if (got < 0) {
            // A signal interrupted the read before any byte arrived; the same read is tried again.
            if (errno == EINTR) continue;
            closeFileHandle(*handle);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    closeFileHandle(*handle);
    // Cuts the unused zero bytes, so a 10-byte file passes on 10 bytes rather than a padded head.
    head.resize(filled);
    return VTFingerprint::make(byteSize, head);
}

}  // namespace vt
