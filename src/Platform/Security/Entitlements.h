// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

// The code-signing entitlements of the running build. The build writes them as a JSON
// object into "vantrel.entitlements.json" beside the executable (development builds carry
// "com.apple.security.get-task-allow"). A missing file means an unsigned binary: no
// entitlements. A file that cannot be read or parsed means no task reference could be made.
class Entitlements {
public:
    static constexpr const char* fileName = "vantrel.entitlements.json";

    // Nothing when the entitlements cannot be read at all; an empty map when there are none.
    static std::optional<ValueMap> forCurrentProcess();
    static std::optional<ValueMap> load(const std::filesystem::path& file);
    // Test hook: read this file instead of the one beside the executable.
    static void setFileForTesting(std::optional<std::filesystem::path> file);
};

}  // namespace vt::platform
