// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXBundleLayout.h"

#include <algorithm>
#include <sys/utsname.h>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

const std::string& OFXBundleLayout::architectureFolderName() {
    static const std::string name = [] {
#if defined(__x86_64__)
        return std::string("Linux-x86-64");
#elif defined(__i386__)
        return std::string("Linux-x86");
#else
        struct utsname machine {};
        return std::string("Linux-") + (::uname(&machine) == 0 ? machine.machine : "unknown");
#endif
    }();
    return name;
}

bool OFXBundleLayout::isBundleName(const fs::path& entry) { return entry.extension() == ".bundle"; }

std::vector<fs::path> OFXBundleLayout::sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // The order the file system returns is arbitrary on Linux; name order makes which of
    // two bundles with the same plug-in wins the same on every machine.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return entries;
}

std::optional<fs::path> OFXBundleLayout::binaryPath(const fs::path& bundle) {
    const std::vector<fs::path> entries = sortedEntries(bundle / "Contents" / architectureFolderName());
    if (entries.empty()) return std::nullopt;
    const fs::path named = bundle.filename().stem();  // "NAME.ofx" of "NAME.ofx.bundle"
    for (const fs::path& entry : entries)
        if (entry.filename() == named) return entry;
    return entries.front();
}

}  // namespace vt
