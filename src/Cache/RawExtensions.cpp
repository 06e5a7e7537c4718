// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/RawExtensions.h"

namespace vt {

// Keeps the extensions lowercase and without the dot, in one set built on the first call.
const std::set<std::string>& unrenderedRawExtensions() {
    static const std::set<std::string> extensions{"x3f"};
    return extensions;
}

}  // namespace vt
