// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/RawExtensions.h"

#include "Platform/Files/FileUtil.h"

namespace vt {

// Keeps the refused extensions in one set, built on the first call, and tests a file by looking up
// its lower-cased extension there.
const std::set<std::string>& unrenderedRawExtensions() {
    static const std::set<std::string> extensions{"x3f"};
    return extensions;
}

bool isUnrenderedRawFile(const std::filesystem::path& file) {
    return unrenderedRawExtensions().count(platform::lowercaseExtension(file)) != 0;
}

}  // namespace vt
