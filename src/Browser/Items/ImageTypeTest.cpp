// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/ImageTypeTest.h"

namespace vt {

// Serves one fixed set, built on the first call; entries carry no dot.
const std::set<std::string>& sidecarExtensions() {
    static const std::set<std::string> extensions = {"xmp", "acr"};
    return extensions;
}

}  // namespace vt
