// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Workspace/Trash.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

struct TrashFolder {
    fs::path root;    // holds "files" and "info"
    fs::path topdir;  // the file system's top for a volume trash; empty for the home trash
};

// Everything but unreserved characters and "/" is percent-encoded in the Path key.
std::string encodedPath(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// DeletionDate is local time without a zone, as .trashinfo files carry it.
std::string deletionDate() {
    const std::time_t now = std::chrono::system_clock::to_time_t(Clock::current().now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::optional<dev_t> deviceOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// A folder of ours that nobody else can read or swap for a link.
bool privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

bool withSubfolders(const fs::path& root) { return privateFolder(root / "files") && privateFolder(root / "info"); }

std::optional<TrashFolder> trashFolderFor(const fs::path& item, dev_t device) {
    const fs::path home = Trash::homeTrash();
    std::error_code ec;
    fs::create_directories(home.parent_path(), ec);
    if (privateFolder(home) && deviceOf(home) == device && withSubfolders(home)) return TrashFolder{home, {}};

    // The top of the item's file system: the last ancestor still on its device.
    fs::path topdir = item.parent_path();
    while (topdir.has_relative_path() && deviceOf(topdir.parent_path()) == device) topdir = topdir.parent_path();
    const std::string uid = std::to_string(::getuid());

    // An administrator-made .Trash counts only as a real folder with the sticky bit.
    struct stat shared {};
    const fs::path adminTrash = topdir / ".Trash";
    if (::lstat(adminTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const fs::path mine = adminTrash / uid;
        if (privateFolder(mine) && withSubfolders(mine)) return TrashFolder{mine, topdir};
    }
    const fs::path own = topdir / (".Trash-" + uid);
    if (privateFolder(own) && withSubfolders(own)) return TrashFolder{own, topdir};
    return std::nullopt;
}

std::string candidateName(const fs::path& name, int attempt) {
    if (attempt == 1) return name.string();
    return name.stem().string() + "." + std::to_string(attempt) + name.extension().string();
}

}  // namespace

fs::path Trash::homeTrash() { return Paths::applicationSupport() / "Trash"; }

Result<fs::path> Trash::trashItem(const fs::path& item) {
    const fs::path path = standardizedPath(item);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Error::fromErrno(errno, "Could not find " + path.string());
    const std::optional<TrashFolder> trash = trashFolderFor(path, info.st_dev);
    if (!trash) return Error::fromErrno(EXDEV, "No Trash on the volume of " + path.string());

    // The home trash records absolute paths, a volume's trash paths below its top.
    const std::string recorded =
        trash->topdir.empty() ? path.string() : path.lexically_relative(trash->topdir).string();
    const std::string entry =
        "[Trash Info]\nPath=" + encodedPath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string name = candidateName(path.filename(), attempt);
        // The info file is made exclusively first: it reserves the name.
        const fs::path infoFile = trash->root / "info" / (name + ".trashinfo");
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Error::fromErrno(errno, "Could not create " + infoFile.string());
        }
        const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            return Error::fromErrno(writeError, "Could not write " + infoFile.string());
        }
        const fs::path destination = trash->root / "files" / name;
        if (Status moved = renameNoReplace(path, destination); !moved) {
            const int err = moved.error().code;
            ::unlink(infoFile.c_str());
            if (err == EEXIST) continue;  // a stray file without its info entry
            return Error::fromErrno(err, "Could not move " + path.string() + " to the Trash");
        }
        return destination;
    }
    return Error::fromErrno(EEXIST, "No free name in the Trash for " + path.string());
}

Status Trash::restoreItem(const fs::path& trashed, const fs::path& destination) {
    if (Status moved = renameNoReplace(trashed, destination); !moved)
        return Error::fromErrno(moved.error().code, "Could not move " + trashed.string() + " to " + destination.string());
    if (trashed.parent_path().filename() == "files") {
        const fs::path infoFile =
            trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo");
        ::unlink(infoFile.c_str());
    }
    return {};
}

}  // namespace vt::platform
