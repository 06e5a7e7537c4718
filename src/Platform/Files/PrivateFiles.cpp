// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/PrivateFiles.h"

#include "Platform/Files/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform::PrivateFiles {

namespace fs = std::filesystem;

namespace {

// Restricts files and folders to their owner by clearing the group and other permission bits. The
// routine for the program's folders creates each one if needed, narrows it, then narrows the
// entries directly inside, while a separate walk descends a given number of levels. Both go
// through the same single-path step, which reports to an optional logger and returns nothing, so
// one refusal does not stop the rest.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Status makeFolder(const fs::path& folder) {
    std::error_code ec;
    // An error here is dropped because the mkdir below then fails and reports it. Only the last
    // folder gets 0700.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error::fromErrno(errno, folder.string());
    return {};
}

void narrow(const fs::path& path, const Logger& log, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || S_ISLNK(st.st_mode) ||
        (st.st_mode & 077) == 0)
        return;
    // Keeps the owner's bits as they are and adds none: 0755 becomes 0700, 0644 becomes 0600 and
    // 0444 becomes 0400.
    const mode_t wanted = st.st_mode & 0700;
    if (st.st_uid != ::geteuid()) {
        if (log) log(path.string() + " (mode " + octal(st.st_mode) + ") belongs to another user; left as it is");
        return;
    }
    if (::chmod(path.c_str(), wanted) != 0) {
        if (log) log("cannot narrow " + path.string() + " (mode " + octal(st.st_mode) + "): " + std::strerror(errno));
        return;
    }
    if (log) log(path.string() + " was mode " + octal(st.st_mode) + ", now " + octal(wanted));
}

void narrowFolder(const fs::path& folder, const Logger& log, int depth) {
    narrow(folder, log);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code typeError;
        // is_directory follows links, so the symlink test keeps the walk inside the tree. At depth
        // 0 a subfolder is narrowed itself but not entered.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError) && depth > 0)
            narrowFolder(entry.path(), log, depth - 1);
        else
            narrow(entry.path(), log);
    }
}

void makeProgramFoldersPrivate(const Logger& log) {
    for (const fs::path& folder : {Paths::appSupportFolder(), Paths::cachesFolder(), Paths::configFolder()}) {
        if (folder.empty()) continue;
        if (auto made = makeFolder(folder); !made) {
            if (log) log("cannot make " + folder.string() + " private: " + made.error().message);
            continue;
        }
        // The folder itself may be a link the user chose; what lies in it is ours.
        struct stat st {};
        // Must be read before the folder is narrowed, since afterwards it would look private in
        // either case.
        const bool wasPrivate = ::stat(folder.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
        narrow(folder, log, true);
        // Inside a folder only its user could open, a wider entry was never open to others:
        // narrowed without a word (new caches and stores are made so every day).
        const Logger entryLog = wasPrivate ? Logger{} : log;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) narrow(entry.path(), entryLog);
    }
}

}  // namespace vt::platform::PrivateFiles
