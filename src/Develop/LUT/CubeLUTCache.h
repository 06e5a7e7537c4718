// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/LUT/CubeLUTParser.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace vt {

// What identifies one version of a file: modification time to the nanosecond, size and
// identity. Whole seconds alone would miss a rewrite within the same second; a file replaced
// by rename gets a new inode even when time and size coincide. All zero when the file cannot
// be examined.
struct CubeLUTFileStamp {
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static CubeLUTFileStamp of(const std::filesystem::path& path);
    bool operator==(const CubeLUTFileStamp&) const = default;
};

// Parsed `.cube` tables by path, each parsed once per version of its file: later loads share
// the atlas. Failures are kept too (with their error) until the file changes. Entries are
// never removed. Safe from any thread; parsing runs outside the lock, so two threads may parse
// the same file at once and the later one stores an equal result.
class CubeLUTCache {
public:
    static CubeLUTCache& shared();
    CubeLUTCache() = default;
    CubeLUTCache(const CubeLUTCache&) = delete;
    CubeLUTCache& operator=(const CubeLUTCache&) = delete;

    Result<CubeLUT> load(const std::filesystem::path& path);

private:
    struct Entry {
        CubeLUTFileStamp stamp;
        Result<CubeLUT> lut;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // keyed by the path's bytes
};

// The atlas of the file through the shared cache, or null; `size` (when given) receives N,
// or 0 on failure. Callers use a LUT only when an atlas comes back and the size is above 1.
TextureRef PBLoadCubeLUT(const std::filesystem::path& path, int* size);

}  // namespace vt
