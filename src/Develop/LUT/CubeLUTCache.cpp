// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/CubeLUTCache.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <sys/stat.h>

namespace vt {

// Keeps parsed LUTs by path and reparses one only when its file's stamp changes. A load takes the
// stamp first, compares it with the stored entry under the mutex, and parses with the mutex
// released before storing stamp and result together. PBLoadCubeLUT reduces that result to an atlas
// and a size.
CubeLUTFileStamp CubeLUTFileStamp::of(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
    CubeLUTFileStamp stamp;
    stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

CubeLUTCache& CubeLUTCache::shared() {
    static platform::detail::NoDestructor<CubeLUTCache> instance;
    return *instance;
}

Result<CubeLUT> CubeLUTCache::load(const std::filesystem::path& path) {
    // Examined before reading: a rewrite during the parse then shows as a newer stamp on the
    // next load instead of hiding behind the one stored here.
    const CubeLUTFileStamp stamp = CubeLUTFileStamp::of(path);
    const std::string& key = path.native();
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        // A file that cannot be examined has the all-zero stamp, so its stored failure keeps
        // matching until stat succeeds. The copy is made under the lock because another thread may
        // replace the entry.
        if (found != entries_.end() && found->second.stamp == stamp) return found->second.lut;
    }

    Result<CubeLUT> lut = parseCubeLUTFile(path);

    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, Entry{stamp, lut});
    return lut;
}

TextureRef PBLoadCubeLUT(const std::filesystem::path& path, int* size) {
    if (size) *size = 0;
    auto lut = CubeLUTCache::shared().load(path);
    if (!lut) return nullptr;
    if (size) *size = lut->size;
    // The result is this call's own copy, so moving the atlas out leaves the cache entry intact.
    return std::move(lut->atlas);
}

}  // namespace vt
