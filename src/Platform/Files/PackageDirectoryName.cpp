// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/PackageDirectoryName.h"

#include <algorithm>
#include <array>
#include <string>

namespace vt::platform {

namespace {

// Bundle and document-package extensions that turn up in photographers' folders, most of
// them copied over from other systems. Sorted, lower case.
constexpr std::array<std::string_view, 24> packageExtensions = {
    "aplibrary", "app",       "band",          "bundle",   "cocatalog", "cosessiondb",
    "fcpbundle", "framework", "imovielibrary", "kext",     "key",       "logicx",
    "lrdata",    "migratedphotolibrary", "numbers", "pages", "photolibrary", "photoslibrary",
    "plugin",    "rtfd",      "tvlibrary",     "xcarchive", "xcodeproj", "xcworkspace",
};

}  // namespace

bool isPackageDirectoryName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    std::string extension(name.substr(dot + 1));
    if (extension.size() > 24) return false;
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return std::binary_search(packageExtensions.begin(), packageExtensions.end(), std::string_view(extension));
}

}  // namespace vt::platform
