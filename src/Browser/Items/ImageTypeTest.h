// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/ImageFileTypes.h"

#include <set>
#include <string>

namespace vt {

// Lower-case extensions of sidecar files: "xmp", "acr".
const std::set<std::string>& sidecarExtensions();

}  // namespace vt
