// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/RawFileExtensions.h"

namespace vt {

// The transparent comparator std::less<> lets a string_view be looked up without building a
// std::string.
const std::set<std::string, std::less<>>& rawFileExtensions() {
    static const std::set<std::string, std::less<>> extensions{"cr2", "cr3", "nef", "arw", "raf", "dng",
                                                               "orf", "rw2", "pef", "srw", "kdc"};
    return extensions;
}

// Exact match: "nef" is found, while "NEF" and ".nef" are not.
bool isRawFileExtension(std::string_view lowercaseExtension) {
    return rawFileExtensions().count(lowercaseExtension) != 0;
}

}  // namespace vt
