// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/AssetStore.h"

#include "Cloud/Backend/RequestLimits.h"

#include "Platform/Files/Paths.h"
#include "Platform/Files/SyncDirectory.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/System/ProcessEnd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt::cloud::embedded {

namespace fs = std::filesystem;

namespace {

// Stores blobs as files named by the SHA-256 of their bytes and hands out copies in a download
// folder of this process. Bytes come in through put, which hashes while it copies, or through
// adopt, which takes a file already checked; both end in a rename into place, so a name does not
// appear before its bytes are whole. fetch gives a link or copy that outlives remove. Hashes given
// by callers pass isValidHash before they become a path. The struct here closes its descriptor on
// every way out of put.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Blobs are the account's private files: their folders are the user's alone.
void makePrivateFolder(const fs::path& folder) {
    // Only a missing parent is worth a second try. An existing folder or another failure ends
    // here, and the caller's next file operation reports what is wrong.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno != ENOENT) return;
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
}

}  // namespace

// Exactly 64 lower-case hex digits, so no slash or dot gets into a path and pathOf has its two
// characters to cut.
bool AssetStore::isValidHash(const std::string& hash) {
    if (hash.size() != 64) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

namespace {

// Kept apart from every static object, so that it still stands when the exit handler runs.
const fs::path* ownDownloadFolder = nullptr;

void removeOwnDownloadFolder() {
    std::error_code ec;
    if (ownDownloadFolder) fs::remove_all(*ownDownloadFolder, ec);
}

}  // namespace

fs::path AssetStore::downloadFolder() {
    const fs::path parent = platform::Paths::cachesFolder() / "CloudDownloads";
    // Copies are removed as their holders let go, but each process's folder would stay: sweep
    // those of ended processes (killed ones too) once, and take our own away at exit.
    static std::once_flag swept;
    std::call_once(swept, [&] {
        sweepEndedDownloadFolders(parent);
        ownDownloadFolder = new fs::path(parent / std::to_string(::getpid()));
        platform::atProcessEnd(removeOwnDownloadFolder);
    });
    return parent / std::to_string(::getpid());
}

void AssetStore::sweepEndedDownloadFolders(const fs::path& parent) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Nine digits at most keep the value, up to 999999999, within what stol and pid_t hold.
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid <= 0 || pid == ::getpid()) continue;
        // EPERM: the process runs under another user, so it is alive.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code removal;
        fs::remove_all(it->path(), removal);
    }
}

// A hash beginning "ab12" lies at root/ab/ab12..., which spreads the blobs over up to 256 folders.
fs::path AssetStore::pathOf(const std::string& hash) const { return root_ / hash.substr(0, 2) / hash; }

Result<AssetStore::Blob> AssetStore::put(const fs::path& source) const {
    FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Error::fromErrno(errno, "cannot read asset " + source.string());
    std::error_code ec;
    makePrivateFolder(root_ / "tmp");
    fs::path temporary = root_ / "tmp" / ("upload-" + UUID::random().lowercaseString());
    // O_EXCL: the name must be new, so two uploads cannot write into one file.
    FileDescriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0) return Error::fromErrno(errno, "cannot create " + temporary.string());

    platform::SHA256 sha;
    std::vector<char> buffer(1 << 16);
    std::uint64_t size = 0;
    // err comes by value: errno is read before the remove in here can change it.
    auto fail = [&](int err, const std::string& what) {
        fs::remove(temporary, ec);
        return Error::fromErrno(err, what);
    };
    for (;;) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, "cannot read asset " + source.string());
        }
        if (n == 0) break;
        // Counts the bytes really read, before they are written, so a file that grows during the
        // copy is measured too.
        if (auto tooLarge = RequestLimits::checkCopied(source, size + static_cast<std::uint64_t>(n))) {
            fs::remove(temporary, ec);
            return *tooLarge;
        }
        sha.update(buffer.data(), static_cast<std::size_t>(n));
        // write may take less than asked; the loop goes on from where it stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errno, "cannot write " + temporary.string());
            }
            done += w;
        }
        size += static_cast<std::uint64_t>(n);
    }
    // The bytes must be on disk before the rename gives them their name, or a crash could leave a
    // named blob with missing bytes.
    if (::fsync(out.fd) != 0) return fail(errno, "cannot sync " + temporary.string());
    auto digest = sha.finish();
    std::string hash = platform::toHex(digest.data(), digest.size());
    fs::path target = pathOf(hash);
    makePrivateFolder(target.parent_path());
    // Replaces a blob of the same hash, which holds the same bytes.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno, "cannot store blob " + hash);
    // The record that names the blob is committed next: its name must outlast a crash first.
    (void)platform::syncDirectory(target.parent_path());
    return Blob{hash, size};
}

Result<void> AssetStore::adopt(const CheckedFile& checked) const {
    if (!isValidHash(checked.hash)) return Error{EINVAL, "not a blob name"};
    const fs::path target = pathOf(checked.hash);
    std::error_code ec;
    if (contains(checked.hash)) {
        fs::remove(checked.file, ec);
        return {};
    }
    makePrivateFolder(target.parent_path());
    if (::rename(checked.file.c_str(), target.c_str()) != 0) return Error::fromErrno(errno, "cannot store blob " + checked.hash);
    // The record that names the blob is committed next: its name must outlast a crash first.
    (void)platform::syncDirectory(target.parent_path());
    return {};
}

bool AssetStore::contains(const std::string& hash) const {
    std::error_code ec;
    return isValidHash(hash) && fs::is_regular_file(pathOf(hash), ec);
}

Result<Asset> AssetStore::fetch(const std::string& hash, std::uint64_t size) const {
    if (!isValidHash(hash)) return Error{EINVAL, "not a blob name"};
    fs::path folder = downloadFolder();
    std::error_code ec;
    makePrivateFolder(folder);
    fs::path copy = folder / (UUID::random().lowercaseString() + ".asset");
    // A link fails across file systems, where links are not permitted, or at the link limit; then
    // the bytes are copied. Another error, such as a missing blob, goes to the caller, and
    // StoredRecord::materialize then keeps the stored hash.
    if (::link(pathOf(hash).c_str(), copy.c_str()) != 0) {
        if (errno != EXDEV && errno != EPERM && errno != EMLINK) return Error::fromErrno(errno, "blob " + hash);
        fs::copy_file(pathOf(hash), copy, ec);
        if (ec) return Error{ec.value(), "cannot copy blob " + hash};
    }
    return Asset::fetched(copy, hash, size);
}

void AssetStore::remove(const std::string& hash) const {
    if (!isValidHash(hash)) return;
    std::error_code ec;
    fs::remove(pathOf(hash), ec);
}

}  // namespace vt::cloud::embedded
