// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt::test {

// A small ext4 disk image mounted through a loop device under /media, where the program
// takes it for a removable volume. Needs root and mkfs.ext4; when either is missing, or the
// machine refuses the mount, `unavailable()` says why and nothing is mounted.
class LoopDisk {
public:
    LoopDisk();
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    // Unmounts as the user's eject would (not lazily): 0, or the errno of the refusal.
    int unmount();
    // Mounts the disk again at the same place, as putting it back would: true when mounted.
    bool mount();

private:
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string unavailable_;
};

}  // namespace vt::test
