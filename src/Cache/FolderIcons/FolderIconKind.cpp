// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderIcons/FolderIconKind.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PackageDirectoryName.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<FolderResourceValues> folderResourceValues(const fs::path& folder) {
    struct stat own {};
    if (::stat(folder.c_str(), &own) != 0) return std::nullopt;
    FolderResourceValues values;
    values.isPackage = S_ISDIR(own.st_mode) && platform::isPackageDirectoryName(platform::standardizedPath(folder).filename().string());
    // A mount point sits on another device than its parent; the root is its own parent.
    struct stat parent {};
    if (S_ISDIR(own.st_mode) && ::stat((folder / "..").c_str(), &parent) == 0)
        values.isVolume = own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
    return values;
}

std::optional<std::string> customFolderIcon(const fs::path& folder) {
    std::ifstream in(folder / ".directory");
    if (!in) return std::nullopt;
    std::string line;
    bool inDesktopEntry = false;
    std::optional<std::string> icon;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inDesktopEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || trimmed(line.substr(0, equals)) != "Icon") continue;
        std::string value = trimmed(line.substr(equals + 1));
        icon = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    }
    return icon;
}

FolderIconKind kindForFolder(const fs::path& folder, const WellKnownFolderTable& wellKnown) {
    const std::string path = platform::standardizedPath(folder).string();
    if (const auto found = wellKnown.find(path); found != wellKnown.end()) return FolderIconKind::wellKnown(found->second);

    // Values that cannot be read leave the decision to the custom-icon test.
    if (const auto values = folderResourceValues(path); values && (values->isPackage || values->isVolume))
        return FolderIconKind::ownIcon(path);

    // "Icon\r" holds the custom icon of a folder copied from a Mac; ".directory" is where
    // Linux file managers name one.
    std::error_code ec;
    if (fs::exists(fs::path(path) / "Icon\r", ec) || customFolderIcon(path)) return FolderIconKind::ownIcon(path);
    return FolderIconKind::generic();
}

}  // namespace vt
