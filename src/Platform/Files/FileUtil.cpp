// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/AtomicWriteWithMode.h"
#include "Platform/Files/FileContentsCopy.h"
#include "Platform/Files/SyncDirectory.h"

#include "Platform/Foundation/UUID.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdio.h>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vt::platform {

namespace fs = std::filesystem;

// Writes, copies, renames and reads files through POSIX calls, with helpers for paths and extended
// attributes. Both forms of atomicWrite and atomicWriteWithMode end in writeThroughTemporary,
// which creates a temporary, sets its permissions, writes, syncs, closes and renames it, then
// syncs the folder; that order is what makes the replacement atomic and durable. copyFileNoReplace
// also fills a temporary first, but finishes with renameNoReplace, so a taken destination is an
// error. The functions share no state.
Status syncDirectory(const fs::path& directory) {
    // parent_path() of a bare file name is empty, which here stands for the current folder.
    const fs::path dir = directory.empty() ? fs::path(".") : directory;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for reading is reported as success, so syncing is best effort
    // here.
    if (fd < 0) return {};
    Status status;
    // EINVAL and EROFS say that the file system cannot sync a folder, which is no failure of the
    // write itself.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        status = Error::fromErrno(errno, "Could not sync " + dir.string());
    ::close(fd);
    return status;
}

namespace {

constexpr const char* xattrPrefix = "user.";

// write may accept only part of the bytes, so this goes on from where it stopped. Empty input
// succeeds without a call.
Status writeAll(int fd, std::string_view bytes, const fs::path& path) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, "Could not write " + path.string());
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// `exclusive` decides what happens when the temporary name is taken: true fails with EEXIST so the
// caller can pick another name, false removes the old entry first. A given `mode` overrides the
// permissions of the replaced file.
Status writeThroughTemporary(const fs::path& target, std::string_view bytes, const fs::path& temporary,
                             bool exclusive, std::optional<mode_t> mode = std::nullopt) {
    // Keep the permission bits of the file being replaced; new files get 0644 less the umask.
    struct stat existing {};
    // stat follows a symbolic link, so the bits come from the file it points to, while the rename
    // below replaces the link itself.
    const bool hasExisting = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    // O_EXCL makes open fail if anything already has the name, so the bytes never land in a file
    // that was there before.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!exclusive) {
        // A fixed name may be left over from an interrupted write; it is ours to replace.
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
            return Error::fromErrno(errno, "Could not remove " + temporary.string());
    }
    const int fd = ::open(temporary.c_str(), flags, mode ? *mode : 0644);
    if (fd < 0) return Error::fromErrno(errno, "Could not create " + temporary.string());

    // For failures while fd is still open. The caller builds the Error from errno before this
    // runs, so close and unlink cannot disturb it. After the close below, cleanup is done by hand,
    // because closing the number twice could hit a descriptor opened since.
    auto fail = [&](Error error) -> Status {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    // open's mode is reduced by the umask, fchmod's is not: 0644 under a umask of 077 is created
    // as 0600 and set back to 0644 here.
    if ((mode || hasExisting) && ::fchmod(fd, mode ? *mode : (existing.st_mode & 07777)) != 0)
        return fail(Error::fromErrno(errno, "Could not set permissions of " + temporary.string()));
    if (Status written = writeAll(fd, bytes, temporary); !written) return fail(written.error());
    // The bytes must reach the disk before the rename, or a crash could leave the target name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail(Error::fromErrno(errno, "Could not sync " + temporary.string()));
    if (::close(fd) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int err = errno;
        ::unlink(temporary.c_str());
        return Error::fromErrno(err, "Could not write " + temporary.string());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return Error::fromErrno(err, "Could not replace " + target.string());
    }
    // Makes the rename itself durable. If this fails, the error is returned although the target
    // already holds the new bytes.
    return syncDirectory(target.parent_path());
}

}  // namespace

Status atomicWrite(const fs::path& target, std::string_view bytes) {
    // Long names are cut so the temporary stays within the 255-byte name limit.
    const std::string name = target.filename().string().substr(0, 200);
    // A clash with another writer's temporary is next to impossible; retry a few times anyway.
    for (int attempt = 0;; ++attempt) {
        const std::string suffix = UUID::random().lowercaseString().substr(0, 8);
        // For "a.jpg" this gives ".a.jpg.tmp-" and eight hex digits. atomicWriteTargetName
        // recognises exactly this form, so the two must change together.
        const fs::path temporary = target.parent_path() / ("." + name + ".tmp-" + suffix);
        Status status = writeThroughTemporary(target, bytes, temporary, true);
        // Only a taken name is retried, at most five tries in all; any other error is returned at
        // once.
        if (status || status.error().code != EEXIST || attempt == 4) return status;
    }
}

Status atomicWriteWithMode(const fs::path& target, std::string_view bytes, unsigned mode) {
    const std::string name = target.filename().string().substr(0, 200);
    for (int attempt = 0;; ++attempt) {
        const std::string suffix = UUID::random().lowercaseString().substr(0, 8);
        const fs::path temporary = target.parent_path() / ("." + name + ".tmp-" + suffix);
        // Only the permission, set-id and sticky bits of `mode` are kept. Being set, it takes
        // precedence over the replaced file's bits.
        Status status = writeThroughTemporary(target, bytes, temporary, true, static_cast<mode_t>(mode & 07777));
        if (status || status.error().code != EEXIST || attempt == 4) return status;
    }
}

// With a fixed name, a second write running at the same time would unlink the first one's
// temporary, so callers must not overlap writes that share a name.
Status atomicWrite(const fs::path& target, std::string_view bytes, const std::string& temporaryName) {
    return writeThroughTemporary(target, bytes, target.parent_path() / temporaryName, false);
}

// Tries three ways in turn: a rename with the no-replace flag, a hard link followed by removal of
// the old name, and for what cannot be linked, a check followed by a plain rename.
Status renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // File systems without the flag: a hard link claims the name just as exclusively.
    if (err == EINVAL || err == ENOSYS) {
        // linkat fails with EEXIST when `to` is taken. Until the unlink, the file has both names.
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
            if (::unlink(from.c_str()) == 0) return {};
            // The old name could not be removed, so the new one is taken back and the file stays
            // where it was.
            err = errno;
            (void)::unlink(to.c_str());
        } else if (errno == EPERM || errno == EXDEV) {
            // Folders cannot be hard-linked: check, then rename.
            struct stat info {};
            // lstat does not follow links, so a dangling one at `to` also counts as taken.
            if (::lstat(to.c_str(), &info) == 0) return Error{EEXIST, std::strerror(EEXIST)};
            if (::rename(from.c_str(), to.c_str()) == 0) return {};
            err = errno;
        } else {
            err = errno;
        }
    }
    return Error{err, std::strerror(err)};
}

Status copyFileNoReplace(const fs::path& source, const fs::path& destination) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Error{errno, std::strerror(errno)};
    struct stat info {};
    // Folds two refusals into one code: fstat's own error, or EINVAL for anything but a regular
    // file.
    const int statErr = ::fstat(in, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    if (statErr != 0) {
        const int err = statErr;
        ::close(in);
        return Error{err, std::strerror(err)};
    }
    // This form ends in ".tmp" rather than in hex digits, so atomicWriteTargetName does not match
    // it.
    const fs::path temporary =
        destination.parent_path() / ("." + destination.filename().string() + "." + UUID::random().string() + ".tmp");
    // The copy gets the source's permission bits less the umask.
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           info.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Error{err, std::strerror(err)};
    }
    int err = 0;
    // Each step runs only while err is 0, so err keeps the first failure; the descriptors are
    // closed either way.
    if (const auto failed = copyFileContents(in, out)) err = failed->code;
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err == 0) {
        if (Status renamed = renameNoReplace(temporary, destination); !renamed) err = renamed.error().code;
    }
    if (err != 0) {
        (void)::unlink(temporary.c_str());
        return Error{err, std::strerror(err)};
    }
    (void)syncDirectory(destination.parent_path());
    // A failed folder sync is dropped, unlike in writeThroughTemporary: success means that the
    // copy is in place, not that its name has reached the disk.
    return {};
}

Result<std::string> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno(errno, "Could not open " + path.string());
    std::string contents;
    struct stat info {};
    // The size only saves reallocations. The loop reads to the end whatever it says, so files that
    // report 0 but have content are read whole.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Error::fromErrno(err, "Could not read " + path.string());
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

namespace {

// An absolute path without empty, "." or ".." components and without a trailing separator:
// normalising it would give it back unchanged. Scans ask this for every file they list.
bool isAlreadyStandard(const std::string& text) {
    // "/" itself also gets false here; the slower route gives it back unchanged.
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
    for (std::size_t start = 1; start <= text.size();) {
        // In "/a/b" the components are [1,2) and [3,4). The last search finds no separator, so end
        // becomes 4, start becomes 5 and the loop stops.
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component(text.data() + start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

fs::path standardizedPath(const fs::path& path) {
    if (path.empty()) return path;
    if (isAlreadyStandard(path.native())) return path;
    fs::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        // When the current folder cannot be determined, a relative path is taken from the root.
        absolute = ec ? fs::path("/") / path : cwd / path;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool liesAtOrBelow(const fs::path& path, const fs::path& root) {
    const std::string p = standardizedPath(path).string();
    const std::string r = standardizedPath(root).string();
    // An empty root contains nothing, since standardizedPath leaves an empty path empty.
    if (r.empty() || p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
    // The prefix must end at a component boundary: with root "/photos", p[7] is '-' in
    // "/photos-old/a", so it is rejected. "/" already ends in its separator and needs no such
    // test.
    return p.size() == r.size() || r == "/" || p[r.size()] == '/';
}

// stat follows symbolic links, so a link gives the time of its target.
std::optional<Date> modificationDate(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const auto since = std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec};
    return Date{std::chrono::duration_cast<Date::duration>(since)};
}

Result<std::string> getExtendedAttribute(const fs::path& path, const std::string& name) {
    const std::string key = xattrPrefix + name;
    // The value may grow between the size query and the read; ask again when it did.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), key.c_str(), nullptr, 0);
        if (size < 0) return Error::fromErrno(errno, "Could not read attribute " + key + " of " + path.string());
        std::string value(static_cast<std::size_t>(size), '\0');
        // A second call with a length of 0 would only ask for the size again, so an empty value is
        // returned here.
        if (size == 0) return value;
        const ssize_t read = ::getxattr(path.c_str(), key.c_str(), value.data(), value.size());
        if (read >= 0) {
            // The value may also have shrunk since the size query.
            value.resize(static_cast<std::size_t>(read));
            return value;
        }
        if (errno != ERANGE)
            return Error::fromErrno(errno, "Could not read attribute " + key + " of " + path.string());
    }
    return Error::fromErrno(ERANGE, "Could not read attribute " + key + " of " + path.string());
}

Status setExtendedAttribute(const fs::path& path, const std::string& name, std::string_view value) {
    const std::string key = xattrPrefix + name;
    // Flags of 0 create the attribute or replace an existing one.
    if (::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) != 0)
        return Error::fromErrno(errno, "Could not set attribute " + key + " of " + path.string());
    return {};
}

Status removeExtendedAttribute(const fs::path& path, const std::string& name) {
    const std::string key = xattrPrefix + name;
    // Removing an attribute that is not there is an error (ENODATA), not a success.
    if (::removexattr(path.c_str(), key.c_str()) != 0)
        return Error::fromErrno(errno, "Could not remove attribute " + key + " of " + path.string());
    return {};
}

bool entryExists(const std::filesystem::path& path) {
    struct stat info {};
    // Any lstat failure gives false, including a parent folder that may not be searched.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string lastPathComponent(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // The loop above keeps one separator, so "/" and "///" both end up here.
    if (text == "/") return text;
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // "photo." has the extension ".", which becomes empty here; a name such as ".profile" has none
    // to begin with.
    if (!ext.empty()) ext.erase(0, 1);
    // Works on bytes without the locale, so the bytes of UTF-8 letters outside ASCII stay as they
    // are.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace vt::platform
