// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedDownloadFolder.h"

#include "Platform/Foundation/UUID.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Text/UTF8Prefix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::SharedDownloadFolder {

namespace fs = std::filesystem;

using platform::FileDescriptor;

namespace {

// Keeps local copies of shared photos in a private folder of the temporary directory. The folder
// has to go through prepare before placeCopy writes into it, since placeCopy does not check the
// folder itself. Names from records pass through safeComponent and copyName to become a single
// path component, and withExtension can add an ending once the copy is in place.
constexpr std::size_t longestName = 255;  // NAME_MAX of the usual Linux file systems

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

Error errnoError(const std::string& context) { return Error::fromErrno(errno, context); }


Status copyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            // A signal interrupted the call before any data moved, so it is simply tried again.
            if (errno == EINTR) continue;
            return errnoError("cannot read the downloaded photo");
        }
        // write may take fewer bytes than asked, so the rest of the buffer is offered until all of
        // it is out.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errnoError("cannot write the photo's copy");
            }
            done += put;
        }
    }
}

}  // namespace

fs::path defaultLocation() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) temporary = "/tmp";
    return temporary / ("vantrel-shared-" + std::to_string(::getuid()));
}

Result<fs::path> prepare(const fs::path& folder) {
    // An existing entry is no error yet; the checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("cannot create " + folder.string());
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder is seen as a link and fails the
    // directory test.
    if (::lstat(folder.c_str(), &info) != 0) return errnoError("cannot inspect " + folder.string());
    if (!S_ISDIR(info.st_mode)) return Error{ENOTDIR, folder.string() + " is not a private folder"};
    if (info.st_uid != ::getuid()) return Error{EPERM, folder.string() + " belongs to another user"};
    // Also compares the set-id and sticky bits. A folder left at 0755 is narrowed to 0700, and one
    // whose mode the umask reduced at creation gets its full owner rights.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return errnoError("cannot make " + folder.string() + " private");
    return folder;
}

std::string safeComponent(std::string_view name) {
    // "a/b.jpg" gives "b.jpg", while "a/" leaves an empty component and becomes "photo".
    const auto slash = name.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || hasControlCharacter(last)) return "photo";
    return std::string(last);
}

std::string copyName(std::string_view recordName, std::string_view filename) {
    const std::string prefix = "VTShared-" + safeComponent(recordName) + "-";
    std::string file = safeComponent(filename);
    if (prefix.size() + file.size() <= longestName) return prefix + file;
    // Keep the extension, which tells the desktop what the file is, and shorten the rest.
    const auto dot = file.find_last_of('.');
    // An ending counts as an extension only when it has at most 16 bytes with its dot and does not
    // start the name, so ".hidden" has none.
    std::string extension = dot != std::string::npos && dot > 0 && file.size() - dot <= 16 ? file.substr(dot) : "";
    // With a 36-byte record name the prefix has 46 bytes; a long name ending in ".jpg" then keeps
    // 255 - 46 - 4 = 205 bytes before its extension. The room is 0 rather than a wrapped unsigned
    // value when the prefix alone is too long, and the outer cut then shortens the prefix itself.
    const std::size_t room = prefix.size() + extension.size() < longestName ? longestName - prefix.size() - extension.size() : 0;
    return std::string(platform::utf8Prefix(
        prefix + std::string(platform::utf8Prefix(file.substr(0, file.size() - extension.size()), room)) + extension, longestName));
}

Result<fs::path> placeCopy(const fs::path& source, const fs::path& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return Error{EINVAL, "not a file name: " + name};
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errnoError("cannot open the downloaded photo");
    // The partial file lies in the destination folder so that the rename stays within one file
    // system and readers never see a half-written photo under the final name.
    const fs::path temporary = folder / (".VTShared-" + UUID::random().lowercaseString() + ".part");
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return errnoError("cannot create the photo's copy");
    Status copied = copyBytes(in.get(), out.get());
    // Closing can report a write error that came late, so it is checked before the rename. The
    // descriptor is released first so that it is not closed a second time.
    if (copied && ::close(out.release()) != 0) copied = errnoError("cannot write the photo's copy");
    const fs::path destination = folder / name;
    if (copied && ::rename(temporary.c_str(), destination.c_str()) != 0) copied = errnoError("cannot place " + name);
    // The error was captured with its errno before unlink runs, so the cleanup cannot change what
    // is reported.
    if (!copied) {
        ::unlink(temporary.c_str());
        return copied.error();
    }
    return destination;
}

Result<fs::path> withExtension(const fs::path& copy, const std::string& extension) {
    // The ending is appended, not exchanged: "a.jpg" with "png" becomes "a.jpg.png".
    const fs::path renamed = copy.parent_path() / (copy.filename().string() + "." + extension);
    if (::rename(copy.c_str(), renamed.c_str()) != 0) return errnoError("cannot rename " + copy.filename().string());
    return renamed;
}

}  // namespace vt::SharedDownloadFolder
