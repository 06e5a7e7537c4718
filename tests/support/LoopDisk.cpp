// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LoopDisk.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Formats an image file as ext4 and mounts it through a loop device. The constructor makes the
// image, the file system, the mount point and the mount in that order, and the first failure
// stores its reason in unavailable_ and stops. The mounted_ flag, shared with later unmounts and
// remounts, tells the destructor whether to detach the disk before it removes the stored paths.
extern char** environ;

namespace vt::test {

namespace fs = std::filesystem;

namespace {

// Runs a program with its arguments as a list, its output discarded; true when it exits 0.
bool run(std::vector<std::string> arguments) {
    // The pointers lead into the strings of the by-value list, which outlives the spawn;
    // posix_spawnp needs the closing null.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

LoopDisk::LoopDisk() {
    if (::geteuid() != 0) {
        unavailable_ = "mounting a loop disk needs root";
        return;
    }
    std::string imageName = (fs::temp_directory_path() / "vantrel-disk-XXXXXX").string();
    const int fd = ::mkstemp(imageName.data());
    // 8 << 20 is 8,388,608 bytes; ftruncate sets that length without writing data.
    if (fd < 0 || ::ftruncate(fd, 8 << 20) != 0) {
        if (fd >= 0) ::close(fd);
        unavailable_ = "cannot make a disk image in the temporary folder";
        return;
    }
    ::close(fd);
    image_ = imageName;
    if (!run({"mkfs.ext4", "-q", "-F", image_.string()})) {
        unavailable_ = "mkfs.ext4 is missing or failed";
        return;
    }
    // The error is ignored because mkdtemp below fails anyway when /media does not exist.
    std::error_code error;
    fs::create_directories("/media", error);
    std::string pointName = "/media/vantrel-test-XXXXXX";
    if (!::mkdtemp(pointName.data())) {
        unavailable_ = "cannot make a mount point under /media";
        return;
    }
    mountPoint_ = pointName;
    if (!mount()) unavailable_ = "this machine refuses a loop mount";
}

int LoopDisk::unmount() {
    if (!mounted_) return 0;
    // With no flags, a disk in use is refused with EBUSY; mounted_ then stays true, so the
    // destructor still detaches it.
    if (::umount2(mountPoint_.c_str(), 0) != 0) return errno;
    mounted_ = false;
    return 0;
}

bool LoopDisk::mount() {
    if (mounted_) return true;
    if (image_.empty() || mountPoint_.empty()) return false;
    mounted_ = run({"mount", "-o", "loop", image_.string(), mountPoint_.string()});
    return mounted_;
}

LoopDisk::~LoopDisk() {
    // Detached, so a failed test still leaves no disk behind.
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    std::error_code error;
    if (!mountPoint_.empty()) fs::remove(mountPoint_, error);
    if (!image_.empty()) fs::remove(image_, error);
}

}  // namespace vt::test
