// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Listing/FolderListing.h"

#include "Browser/Items/ImageFile.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Platform/Files/LeftoverWriteTemporaries.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Platform/Foundation/UUID.h"
#include "Browser/Items/PathText.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

using URL = std::filesystem::path;

// What one entry of a folder is for the listing.
enum class EntryKind { skipped, directory, file };

// Sorts an entry by the type the directory gives, asking the file system only when the type
// is unknown or the entry is a link. A link counts as a file when its target is a regular
// file; links to folders are not followed, and dangling links, sockets and devices are
// skipped.
EntryKind kindOf(int folderFD, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(folderFD, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::skipped;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_FIFO;
    }
    switch (type) {
    case DT_DIR:
        return EntryKind::directory;
    case DT_REG:
        return EntryKind::file;
    case DT_LNK: {
        struct stat target {};
        if (::fstatat(folderFD, entry.d_name, &target, 0) != 0) return EntryKind::skipped;
        return S_ISREG(target.st_mode) ? EntryKind::file : EntryKind::skipped;
    }
    default:
        return EntryKind::skipped;
    }
}

// Fresh random folder identifiers for the listed images, drawn from the kernel in batches:
// one system call per identifier would cost a large listing more than reading the folder.
class RandomUUIDs {
public:
    UUID next() {
        if (used_ == batch) refill();
        if (used_ == batch) return UUID::random();  // the kernel gave nothing: one at a time
        UUID uuid;
        std::memcpy(uuid.bytes.data(), bytes_.data() + used_ * 16, 16);
        ++used_;
        uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
        uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
        return uuid;
    }

private:
    static constexpr std::size_t batch = 64;

    void refill() {
        std::size_t filled = 0;
        while (filled < bytes_.size()) {
            const ssize_t n = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
            if (n > 0)
                filled += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                return;
        }
        used_ = 0;
    }

    std::array<std::uint8_t, batch * 16> bytes_{};
    std::size_t used_ = batch;
};

bool isSidecarName(const std::string& name) {
    std::string extension = pathExtension(name);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return sidecarExtensions().count(extension) != 0;
}

// `folder / name`, parsed once from text of its exact length: the path is kept with the
// image, and `/=` leaves its text and component list at the capacity their growth gave them.
URL childPath(const URL& folder, std::string_view name) {
    const std::string& parent = folder.native();
    const bool separate = !parent.empty() && parent.back() != '/';
    std::string text;
    text.reserve(parent.size() + (separate ? 1 : 0) + name.size());
    text += parent;
    if (separate) text += '/';
    text += name;
    return URL(std::move(text));
}

// Counts a file and, when it is an image, appends its item. The modification date is the
// content's (a link's target's); an entry that vanished meanwhile is skipped uncounted.
void addFile(int folderFD, const URL& folder, const char* name, FolderScanTally& tally,
             const SidecarTest& hasSidecar, RandomUUIDs& ids, std::vector<BrowserItem>& items) {
    URL url = childPath(folder, name);
    if (!isImageFileCached(url)) {
        if (isSidecarName(name))
            ++tally.sidecars;
        else
            ++tally.others;
        return;
    }
    struct stat info {};
    if (::fstatat(folderFD, name, &info, 0) != 0) return;
    const Date modified = Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    const bool sidecar = hasSidecar ? hasSidecar(url) : false;
    const UUID id = ImageFile::identity(url);
    items.push_back(BrowserItem::image(ImageFile(id, std::move(url), ids.next(), modified, sidecar)));
    ++tally.images;
}

// An open folder being read; closes it when done.
class FolderReader {
public:
    // Opens `path` relative to `parentFD` (or as it is written when that is AT_FDCWD); a
    // final link is followed only when asked.
    FolderReader(int parentFD, const char* path, bool followLink) {
        const int fd = ::openat(parentFD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            error_ = errno;
            return;
        }
        dir_ = ::fdopendir(fd);
        if (!dir_) {
            error_ = errno;
            ::close(fd);
        }
    }
    FolderReader(FolderReader&& other) noexcept
        : dir_(other.dir_), error_(other.error_), leftovers_(std::move(other.leftovers_)) {
        other.dir_ = nullptr;
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    FolderReader& operator=(FolderReader&&) = delete;
    ~FolderReader() {
        if (dir_) ::closedir(dir_);
    }

    bool isOpen() const { return dir_ != nullptr; }
    int error() const { return error_; }
    int fd() const { return ::dirfd(dir_); }

    // The next entry that is not hidden, or null at the end or on a read error (error() set).
    const dirent* next() {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (!entry) {
                error_ = errno;
                return nullptr;
            }
            if (entry->d_name[0] != '.') return entry;  // hidden files, "." and ".."
            noteLeftoverSidecarTemporary(entry->d_name);
        }
    }

    // Sidecar temporaries a killed writer left in this folder, seen while reading it.
    const std::vector<std::string>& leftoverSidecarTemporaries() const { return leftovers_; }

private:
    void noteLeftoverSidecarTemporary(std::string_view name) {
        const auto target = platform::atomicWriteTargetName(name);
        if (!target || target->size() < 4) return;
        std::string extension(target->substr(target->size() - 4));
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".xmp") leftovers_.emplace_back(name);
    }

    DIR* dir_ = nullptr;
    int error_ = 0;
    std::vector<std::string> leftovers_;
};

}  // namespace

namespace {

// Temporaries of sidecar writers killed before their rename, seen while listing the folder.
void removeLeftoverSidecarTemporaries(const FolderReader& reader, const URL& folder) {
    for (const std::string& name : platform::removeLeftoverTemporaries(reader.fd(), reader.leftoverSidecarTemporaries()))
        VT_BLOG("🧹 removed a sidecar's leftover temporary file: " + (folder / name).string());
}

}  // namespace

FolderListing listFolder(const URL& folder, FolderScanTally& tally, const SidecarTest& hasSidecar) {
    // The folder opened may itself be a link to a folder; links inside it are judged above.
    FolderReader reader(AT_FDCWD, folder.c_str(), true);
    if (!reader.isOpen()) return FolderScanFailure::fromErrno(folder, reader.error());

    FolderScanTally counted;
    std::vector<BrowserItem> items;
    RandomUUIDs ids;
    while (const dirent* entry = reader.next()) {
        switch (kindOf(reader.fd(), *entry)) {
        case EntryKind::directory:
            if (platform::isPackageDirectoryName(entry->d_name)) break;
            items.push_back(BrowserItem::folder(folder / entry->d_name));
            ++counted.folders;
            break;
        case EntryKind::file:
            addFile(reader.fd(), folder, entry->d_name, counted, hasSidecar, ids, items);
            break;
        case EntryKind::skipped:
            break;
        }
    }
    // A listing cut short is not the folder's contents.
    if (reader.error() != 0) return FolderScanFailure::fromErrno(folder, reader.error());
    removeLeftoverSidecarTemporaries(reader, folder);
    tally = counted;
    return items;
}

FolderListing listFolderTree(const URL& folder, FolderScanTally& tally, const SidecarTest& hasSidecar) {
    struct Level {
        FolderReader reader;
        URL path;
    };
    std::vector<Level> levels;
    {
        FolderReader root(AT_FDCWD, folder.c_str(), true);
        if (!root.isOpen()) return FolderScanFailure::fromErrno(folder, root.error());
        levels.push_back({std::move(root), folder});
    }

    FolderScanTally counted;
    std::vector<BrowserItem> items;
    RandomUUIDs ids;
    // Depth first, each folder's contents right after the folder, as an enumerator yields them.
    while (!levels.empty()) {
        Level& level = levels.back();
        const dirent* entry = level.reader.next();
        if (!entry) {
            const int error = level.reader.error();
            if (error != 0 && levels.size() == 1) return FolderScanFailure::fromErrno(folder, error);
            if (error != 0)
                VT_BLOG("⚠️ subfolder read only in part: " + level.path.string() + " — " + std::strerror(error));
            else
                removeLeftoverSidecarTemporaries(level.reader, level.path);
            levels.pop_back();
            continue;
        }
        switch (kindOf(level.reader.fd(), *entry)) {
        case EntryKind::directory: {
            ++counted.folders;
            if (platform::isPackageDirectoryName(entry->d_name)) break;  // counted, not entered
            URL path = level.path / entry->d_name;
            FolderReader sub(level.reader.fd(), entry->d_name, false);
            if (!sub.isOpen()) {
                VT_BLOG("⚠️ subfolder cannot be read: " + path.string() + " — " + std::strerror(sub.error()));
                break;
            }
            levels.push_back({std::move(sub), std::move(path)});  // `level` is not used after this
            break;
        }
        case EntryKind::file:
            addFile(level.reader.fd(), level.path, entry->d_name, counted, hasSidecar, ids, items);
            break;
        case EntryKind::skipped:
            break;
        }
    }
    tally = counted;
    return items;
}

// The tally and failure a listing reports.
std::string FolderScanTally::summaryText() const {
    return std::to_string(images) + " images, " + std::to_string(folders) + " folders, " +
           std::to_string(sidecars) + " sidecars, " + std::to_string(others) + " other files";
}

FolderScanFailure FolderScanFailure::fromErrno(std::filesystem::path folder, int error) {
    FolderScanFailure failure;
    failure.folder = std::move(folder);
    switch (error) {
    case EACCES:
    case EPERM:
        failure.reason = Reason::permissionDenied;
        break;
    case ENOENT:
    case ENOTDIR:
        failure.reason = Reason::notFound;
        break;
    default:
        failure.reason = Reason::readError;
        break;
    }
    failure.message = std::strerror(error);
    return failure;
}

std::string FolderScanFailure::summaryText() const {
    std::string text;
    switch (reason) {
    case Reason::permissionDenied:
        text = "permission denied";
        break;
    case Reason::notFound:
        text = "no such folder";
        break;
    case Reason::readError:
        text = "read error";
        break;
    }
    return message.empty() ? text : text + " (" + message + ")";
}

}  // namespace vt
