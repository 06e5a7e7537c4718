// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/EditHistory/RawEditHistoryFiles.h"

#include "Platform/Foundation/UUID.h"
#include "Platform/Image/ImageDestination.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vt::RawEditHistory::detail {

namespace {

// Lists, names, writes and moves the files that history folders consist of. New bytes go into a
// hidden temporary file in the target folder and are flushed before the file is renamed to the
// first free name of its moment; a version moved in from another folder goes through the renaming
// alone. Every rename passes through one helper that reports a taken name as EEXIST, which makes
// the caller try the next name or leave the destination as it is. Nothing is remembered between
// calls, so the folder's entries alone decide which names are taken.
constexpr int uuidAttempts = 4;

bool lowercaseEquals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

bool entryExists(const URL& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
    // name.
    return ::lstat(path.c_str(), &info) == 0;
}

// 0, or the errno of the failure (EEXIST: the name is taken).
int renameNoReplace(const URL& from, const URL& to) {
    // The kernel tests for the name and renames in one step, so a file another writer creates
    // meanwhile gives EEXIST and is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // Only these codes mean that the flag is unsupported here; any other, EEXIST included, is the
    // final answer.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) return err;
    // A filesystem without the no-replace rename: a hard link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    // EPERM is what link reports on a filesystem without hard links, so it leads to the last
    // fallback instead of ending the attempt.
    if (err != EPERM && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) return err;
    // Neither is available: test, then rename.
    if (entryExists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Flushing a file does not make its directory entry durable, so the folder is flushed too. This is
// best effort: the file is already published, and a failure here does not undo that.
void syncFolder(const URL& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status writeTemporary(const URL& path, std::string_view bytes) {
    // O_EXCL makes the open fail when the name exists, so bytes never land in a file someone else
    // created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Error::fromErrno(errno, "Could not create " + path.string());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before any byte was written, so the same write is simply repeated.
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno.
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return Error::fromErrno(err, "Could not write " + path.string());
        }
        // write may accept fewer bytes than offered; the loop continues with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return Error::fromErrno(err, "Could not write " + path.string());
    }
    return {};
}

}  // namespace

std::uint64_t firstFreeNameIndex(const URL& folder, std::uint64_t milliseconds) {
    // Searching from the top down makes the highest taken name decide. With +0 and +2 taken and +1
    // free, the hit comes at i = 3, so 3 is returned and the gap at +1 stays unused.
    for (std::uint64_t i = namesPerMoment; i > 0; --i) {
        if (entryExists(folder / versionFileName(milliseconds + i - 1))) return i;
    }
    return 0;
}

namespace {

// Publishes `file` under the first name of the version sequence that is free in `folder`.
Result<URL> publishUnderFreeName(const URL& file, const URL& folder, std::uint64_t milliseconds) {
    // An empty result means the name is taken and the next one should be tried. A value ends the
    // search, either with the published file or with an error that stops it.
    auto attempt = [&](const URL& target) -> std::optional<Result<URL>> {
        const int err = renameNoReplace(file, target);
        if (err == 0) {
            syncFolder(folder);
            return Result<URL>(target);
        }
        if (err == EEXIST) return std::nullopt;
        return Result<URL>(Error::fromErrno(err, "Could not create " + target.string()));
    };
    // The index is only a starting point: another writer may take that name before the rename, and
    // the loop then moves up.
    for (std::uint64_t i = firstFreeNameIndex(folder, milliseconds); i < namesPerMoment; ++i) {
        if (auto done = attempt(folder / versionFileName(milliseconds + i))) return std::move(*done);
    }
    // These names carry no time, so pruning has to date such files by the "savedAt" inside them.
    for (int i = 0; i < uuidAttempts; ++i) {
        if (auto done = attempt(folder / (UUID::random().string() + ".json"))) return std::move(*done);
    }
    return Error{EEXIST, "No free version name in " + folder.string()};
}

}  // namespace

bool isHidden(const URL& entry) {
    const std::string name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

std::vector<URL> listEntries(const URL& folder) {
    std::vector<URL> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!isHidden(it->path())) entries.push_back(it->path());
    }
    // A partial listing is dropped whole, so callers never take some of the entries for all of
    // them.
    if (ec) entries.clear();
    // Directory order is unspecified. Version names have a fixed width, so sorting by name also
    // sorts them by time.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<URL> listVersionFiles(const URL& folder) {
    std::vector<URL> files;
    for (URL& entry : listEntries(folder)) {
        std::error_code ec;
        if (lowercaseEquals(entry.extension().string(), ".json") && !fs::is_directory(entry, ec))
            files.push_back(std::move(entry));
    }
    return files;
}

URL thumbnailURLFor(const URL& versionFile) {
    URL thumbnail = versionFile;
    thumbnail.replace_extension(".png");
    return thumbnail;
}

std::string fileName(const URL& url) { return url.filename().string(); }

std::uint64_t fileMilliseconds(Date date) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    return nanos <= 0 ? 0 : static_cast<std::uint64_t>(nanos / 1'000'000);
}

std::string versionFileName(std::uint64_t milliseconds) {
    char buffer[24];
    // Zero padding keeps text order equal to number order: 1000 becomes "00000000000003e8".
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(milliseconds));
    return std::string(buffer) + ".json";
}

std::optional<std::uint64_t> millisecondsFromName(const URL& versionFile) {
    if (!lowercaseEquals(versionFile.extension().string(), ".json")) return std::nullopt;
    const std::string stem = versionFile.stem().string();
    // Sixteen hex digits fill exactly 64 bits, so the sum below cannot overflow. The 36 characters
    // of a UUID name are turned away here.
    if (stem.size() != 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : stem) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

Result<URL> writeNewVersionFile(const URL& folder, std::uint64_t milliseconds, std::string_view bytes) {
    // The leading dot keeps an unfinished file out of every listing, and sharing the folder keeps
    // the rename within one filesystem.
    const URL temporary = folder / (".version-" + UUID::random().lowercaseString() + ".tmp");
    if (Status written = writeTemporary(temporary, bytes); !written) return written.error();
    Result<URL> published = publishUnderFreeName(temporary, folder, milliseconds);
    if (!published) ::unlink(temporary.c_str());
    return published;
}

Result<URL> moveToFreeVersionName(const URL& file, const URL& folder, std::uint64_t milliseconds) {
    // The file is renamed, not copied, so a folder on another filesystem gives an error and the
    // source stays where it was.
    return publishUnderFreeName(file, folder, milliseconds);
}

MoveOutcome moveWithoutReplacing(const URL& from, const URL& to) {
    const int err = renameNoReplace(from, to);
    if (err == 0) return MoveOutcome::moved;
    return err == EEXIST ? MoveOutcome::destinationExists : MoveOutcome::failed;
}

std::optional<std::string> pngData(const platform::Picture& picture) {
    if (picture.isNull()) return std::nullopt;
    Result<std::string> encoded = platform::ImageDestination::encode(picture, platform::ImageFormat::png);
    if (!encoded) return std::nullopt;
    return std::move(*encoded);
}

}  // namespace vt::RawEditHistory::detail
