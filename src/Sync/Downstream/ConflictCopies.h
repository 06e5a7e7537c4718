// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The losing side of a sidecar conflict, kept beside the photo as
// "<base name>.xmp.conflict-<UTC stamp>" (e.g. "IMG_0042.xmp.conflict-2024-05-01T09-30-00Z")
// so that no edit is lost. A copy with the same content already there is enough; a name
// already taken gets "-2", "-3" … so an earlier copy is never replaced. Any thread.
class ConflictCopies {
public:
    ConflictCopies() = delete;

    // The new copy, or nothing when an identical copy exists or the write failed (logged).
    static std::optional<std::filesystem::path> save(std::string_view document, const std::filesystem::path& image);

    // "<base name>.xmp.conflict-"
    static std::string prefix(const std::filesystem::path& image);
    // "2024-05-01T09-30-00Z": the moment in UTC to the second, with no colons.
    static std::string stamp(Date date);
};

}  // namespace vt
