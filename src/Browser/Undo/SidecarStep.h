// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/SidecarState.h"

#include <filesystem>

namespace vt {

// What one gesture did to one sidecar file: applying the step puts the sidecar into
// `target`, but only while it is still in `expected`.
struct SidecarStep {
    std::filesystem::path imageURL;
    std::filesystem::path sidecarURL;
    SidecarState target;
    SidecarState expected;
};

}  // namespace vt
