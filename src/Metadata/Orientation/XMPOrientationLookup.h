// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Orientation/XMPOrientation.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vt {

// The orientation stored in an image's sidecar, for code below the orientation service
// (pixelSizeFromImageProperties). The orientation service installs its `xmpOrientation`
// here; until then there is no sidecar orientation. Safe on any thread.
class XMPOrientationLookup {
public:
    using Lookup = std::function<std::optional<XMPOrientation>(const std::filesystem::path& imageURL)>;

    // Replaces the installed lookup; an empty function removes it.
    static void install(Lookup lookup);
    static bool isInstalled();
    static std::optional<XMPOrientation> xmpOrientation(const std::filesystem::path& imageURL);
};

}  // namespace vt
