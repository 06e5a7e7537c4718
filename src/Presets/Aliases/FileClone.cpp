// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Aliases/FileClone.h"

#include "Platform/Files/FileContentsCopy.h"
#include "Platform/Files/FileDescriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt {

using platform::FileDescriptor;

// Copies a file through two descriptors, first by asking the file system to share the blocks and
// then, if that is refused, by copying the contents. The destination is created exclusively, so an
// existing file is neither overwritten nor removed by the cleanup after a failed copy.
Status cloneFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return Error::fromErrno(errno, "Could not open " + source.filename().string());
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return Error::fromErrno(errno, "Could not read " + source.filename().string());
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0) return Error::fromErrno(errno, "Could not create " + destination.filename().string());

    int copyError = 0;
    // A refused clone is not an error in itself; only the fallback's failure counts.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0)
        if (const auto failed = platform::copyFileContents(in.get(), out.get())) copyError = failed->code;
    // Closing is part of the copy, since a delayed write error may surface only there.
    if (copyError != 0 || out.close() != 0) {
        // Saved before unlink, which may overwrite errno.
        const int err = copyError != 0 ? copyError : errno;
        ::unlink(destination.c_str());
        return Error::fromErrno(err, "Could not copy " + source.filename().string());
    }
    return {};
}

}  // namespace vt
