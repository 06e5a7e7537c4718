// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// What one sidecar file held at one moment: its content's digest and size, and its
// modification date for the log.
struct SidecarState {
    // Lower-case hexadecimal SHA-256 of the bytes; none when the file could not be read.
    std::optional<std::string> blob;
    std::int64_t size = 0;
    std::optional<Date> mtime;

    // No file: no blob, size 0, no date.
    static SidecarState absent() { return {}; }

    // Same content: equal blobs (both none, or the same digest) and equal sizes. The date
    // never counts, so a rewrite with the same bytes is no change.
    bool matches(const SidecarState& other) const { return blob == other.blob && size == other.size; }
};

}  // namespace vt
