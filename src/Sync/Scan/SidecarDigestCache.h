// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Sync/Scan/SidecarState.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt {

// Sidecar states by sidecar path, each with the modification date the sidecar had just
// before it was read, so an unchanged sidecar is read and hashed once per process. Emptied
// whole when an insertion finds it full. Safe on any thread; the lock is never held while a
// file is read.
class SidecarDigestCache {
public:
    static constexpr std::size_t limit = 20000;

    // The stored state when its date is within 0.001 s of `modified`.
    std::optional<SidecarState> lookup(const std::string& path, Date modified) const;
    void insert(const std::string& path, Date modified, SidecarState state);
    std::size_t size() const;

private:
    struct Entry {
        Date modified;
        SidecarState state;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vt
