// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/LogTab.h"

namespace vt {

// Converts log tabs to and from their stored numbers and labels them; a stored 3 has no case of
// its own but reaches xmpData through the default, as do numbers such as 9 or -1.
LogTab logTabForStoredValue(std::int64_t stored) {
    switch (stored) {
        case 0: return LogTab::cache;
        case 1: return LogTab::exif;
        case 2: return LogTab::xmpOps;
        case 4: return LogTab::iCloud;
        case 5: return LogTab::publish;
        default: return LogTab::xmpData;
    }
}

std::int64_t storedValue(LogTab tab) { return static_cast<std::int64_t>(tab); }

const char* logTabTitle(LogTab tab) {
    switch (tab) {
        case LogTab::cache: return "Cache";
        case LogTab::exif: return "EXIF";
        case LogTab::iCloud: return "Cloud";
        case LogTab::publish: return "Publish";
        case LogTab::xmpOps: return "XMP Ops";
        case LogTab::xmpData: return "XMP Data";
    }
    // Reached only by a value outside the six enumerators.
    return "XMP Data";
}

}  // namespace vt
