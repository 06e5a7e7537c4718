// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::RawEditHistory {

// The content of one version file: {"origin"?, "payload", "savedAt"}.
struct StoredVersion {
    Date savedAt;
    RawDevelopClipboard::Payload payload;
    std::optional<std::string> origin;  // who the version came from (shown in the menu)

    // Pretty-printed JSON with sorted keys at every level; "savedAt" in whole UTC seconds
    // ("2025-01-31T09:15:02Z"), "origin" only when set. Fails when the payload holds a number
    // JSON cannot carry.
    Result<std::string> encodedJSON() const;

    // "savedAt" (whole seconds, "Z" or a "+hh:mm" offset; no fraction) and "payload" are
    // required, "origin" may be absent or null, unknown keys are ignored.
    static Result<StoredVersion> decode(std::string_view json);
};

// One listed version: the stored content plus where it lives.
struct Version {
    Date savedAt;
    RawDevelopClipboard::Payload payload;
    std::optional<std::string> origin;
    std::filesystem::path url;                         // the JSON file
    std::optional<std::filesystem::path> thumbnailURL;  // the PNG beside it, when it existed
};

}  // namespace vt::RawEditHistory
