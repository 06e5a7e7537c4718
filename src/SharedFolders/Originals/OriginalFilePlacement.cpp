// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalFilePlacement.h"

#include "Platform/Files/FileContentsCopy.h"
#include "Platform/Foundation/UUID.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt::OriginalFilePlacement {

namespace fs = std::filesystem;

// Decides whether a name from someone else's record may become a file in a folder, and brings
// bytes there without replacing anything. placeInside joins safeFileName and liesInside and yields
// a path or nothing. The copying functions take finished paths and do not repeat those checks, so
// a caller runs placeInside first. copyExclusively builds on copyToNewFile, which fills a new file
// through pump and removes it again when a step fails.
std::optional<std::string> safeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return std::nullopt;
    return std::string(name);
}

// Works on the text of both paths and does not ask the file system: "/a/b/../c" becomes "/a/c" and
// so is not inside "/a/b".
bool liesInside(const fs::path& path, const fs::path& root) {
    const fs::path p = path.lexically_normal();
    const fs::path r = root.lexically_normal();
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // trailing "/" of the root
        // Whole components are compared, not characters, so "/a/bc" is not taken to lie inside
        // "/a/b".
        if (pi == p.end() || *pi != *ri) return false;
    }
    return pi != p.end();
}

std::optional<fs::path> placeInside(const fs::path& folder, std::string_view name) {
    auto safe = safeFileName(name);
    if (!safe || folder.empty()) return std::nullopt;
    fs::path place = (folder / *safe).lexically_normal();
    if (!liesInside(place, folder)) return std::nullopt;
    return place;
}

namespace {

// Closes its descriptor on each early return; the -1 of a failed open is left alone.
struct FD {
    int fd = -1;
    explicit FD(int f) : fd(f) {}
    ~FD() {
        if (fd >= 0) ::close(fd);
    }
};

// Every byte of `in` into `out`; the failure named after the step that failed.
Status pump(int in, int out, const fs::path& source) {
    const auto failed = platform::copyFileContents(in, out);
    if (!failed) return {};
    using Side = platform::FileContentsCopyError::Side;
    const char* step = failed->side == Side::reading ? "reading " : failed->side == Side::writing ? "writing " : "copying ";
    return Error::fromErrno(failed->code, step + source.filename().string());
}

}  // namespace

Status copyToNewFile(const fs::path& source, const fs::path& destination) {
    FD in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return Error::fromErrno(errno, "opening " + source.filename().string());
    // O_EXCL makes an existing name fail here, before the unlink below can be reached, so that
    // unlink removes a file this call created.
    FD out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.fd < 0) return Error::fromErrno(errno, destination.filename().string());
    Status status = pump(in.fd, out.fd, source);
    // Some write errors surface first at fsync; the copy counts as complete after it succeeded.
    if (status && ::fsync(out.fd) != 0) status = Error::fromErrno(errno, "fsync of " + destination.filename().string());
    if (!status) ::unlink(destination.c_str());
    return status;
}

Status copyExclusively(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::path folder = destination.parent_path();
    fs::create_directories(folder, error);
    if (error) return Error{error.value(), "folder of " + destination.filename().string() + ": " + error.message()};
    // The temporary sits in the destination's own folder because link(2) cannot cross file
    // systems. "a.jpg" becomes something like ".a.jpg.incoming-" plus eight characters of a random
    // UUID.
    const fs::path temporary =
        folder / ("." + destination.filename().string() + ".incoming-" + UUID::random().string().substr(0, 8));
    if (Status copied = copyToNewFile(source, temporary); !copied) return copied;
    // link(2) never replaces: a file that appeared meanwhile keeps its bytes.
    const int linked = ::link(temporary.c_str(), destination.c_str());
    // Kept before unlink, which may overwrite errno.
    const int code = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) return Error{code, "link of " + destination.filename().string() + " failed (errno " + std::to_string(code) + ")"};
    return {};
}

Result<fs::path> makePrivateFolder(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable,
    // null-terminated buffer.
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return Error::fromErrno(errno, "temporary folder");
    return fs::path(buffer.data());
}

}  // namespace vt::OriginalFilePlacement
