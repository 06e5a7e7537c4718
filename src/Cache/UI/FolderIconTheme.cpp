// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/UI/FolderIconTheme.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Volumes/MountTable.h"

#include <QDir>
#include <QPixmap>
#include <QStringList>

#include <cstdlib>
#include <map>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Turns a folder's kind into an icon by building a list of candidates, from the most specific to
// the plain folder, and taking the first that yields pixels. The theme set-up runs before any
// candidate is tried, since it can change Qt's search paths and theme name and so decide which
// names resolve. The drawn folder is reached only when even the generic name gives nothing. The
// set-up's flag has no lock, so the entry point relies on staying on the main thread.
constexpr const char* genericFolder = "folder";
constexpr const char* bundledTheme = "Adwaita";

// Freedesktop names for the user's standard folders; the others look like any folder.
std::string wellKnownIconName(std::string name) {
    static const std::map<std::string, std::string> names = {
        {"desktop", "user-desktop"},     {"documents", "folder-documents"}, {"downloads", "folder-download"},
        {"movies", "folder-videos"},     {"music", "folder-music"},         {"pictures", "folder-pictures"},
        {"public", "folder-publicshare"}, {"home", "user-home"},
    };
    constexpr std::string_view localSuffix = "-local";
    // "documents-local" becomes "documents" and so finds "folder-documents". A name that is
    // nothing but the suffix is left whole, and a name missing from the table gives an empty
    // string, which adds no candidate.
    if (name.size() > localSuffix.size() && name.ends_with(localSuffix)) name.resize(name.size() - localSuffix.size());
    const auto found = names.find(name);
    return found == names.end() ? std::string() : found->second;
}

QStringList iconSearchDirectories() {
    QStringList directories;
    directories << QString::fromStdString((platform::Paths::applicationSupport() / "icons").string())
                << QDir::homePath() + "/.icons";
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset, so the default directories are searched in both cases.
    const QString list = dataDirs && *dataDirs ? QString::fromLocal8Bit(dataDirs) : "/usr/local/share:/usr/share";
    for (const QString& data : list.split(':', Qt::SkipEmptyParts)) directories << data + "/icons";
    return directories;
}

// Once per process, on the main thread.
void ensureIconThemeWithFolders() {
    static bool checked = false;
    if (checked) return;
    // Set before the search, so a process that finds no theme does not repeat the directory checks
    // for every folder.
    checked = true;
    if (QIcon::hasThemeIcon(genericFolder)) return;

    QStringList paths = QIcon::themeSearchPaths();
    // New directories go after those Qt already had, so existing themes keep their precedence;
    // missing or repeated ones are left out.
    for (const QString& directory : iconSearchDirectories())
        if (!paths.contains(directory) && QDir(directory).exists()) paths << directory;
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::hasThemeIcon(genericFolder)) return;

    const QString previous = QIcon::themeName();
    QIcon::setThemeName(bundledTheme);
    // The theme is switched only if that brings a folder icon; otherwise the earlier name returns,
    // so its other icons still resolve.
    if (!QIcon::hasThemeIcon(genericFolder)) QIcon::setThemeName(previous);
}

QIcon loadCandidate(const std::string& candidate) {
    if (candidate.empty()) return {};
    const QString name = QString::fromStdString(candidate);
    QIcon icon;
    // An absolute path is loaded as a file, and anything else must be known to the theme. An empty
    // result sends the caller to the next candidate.
    if (fs::path(candidate).is_absolute())
        icon = QIcon(name);
    else if (QIcon::hasThemeIcon(name))
        icon = QIcon::fromTheme(name);
    // An unreadable icon file still makes a non-null QIcon: ask for pixels.
    if (icon.isNull() || icon.pixmap(QSize(64, 64), 1.0).isNull()) return {};
    return icon;
}

}  // namespace

std::vector<std::string> folderIconCandidates(const FolderIconKind& kind, const fs::path& folder) {
    std::vector<std::string> candidates;
    switch (kind.kind) {
    case FolderIconKind::Case::wellKnown:
        if (std::string name = wellKnownIconName(kind.payload); !name.empty()) candidates.push_back(std::move(name));
        break;
    case FolderIconKind::Case::ownIcon: {
        // The folder's own icon goes first, ahead of whatever its volume or package status
        // suggests.
        if (auto custom = customFolderIcon(folder)) candidates.push_back(std::move(*custom));
        const auto values = folderResourceValues(folder);
        if (values && values->isVolume)
            candidates.emplace_back(platform::MountTable::isVolumeMountPoint(kind.payload) ? "drive-removable-media"
                                                                                         : "drive-harddisk");
        if (values && values->isPackage) {
            // A package ending in "app" with no custom icon that is not a volume yields
            // "application-x-executable", "package-x-generic", "folder".
            if (platform::lowercaseExtension(kind.payload) == "app") candidates.emplace_back("application-x-executable");
            candidates.emplace_back("package-x-generic");
        }
        break;
    }
    case FolderIconKind::Case::generic: break;
    }
    // Added for every kind, so the list is never empty.
    candidates.emplace_back(genericFolder);
    return candidates;
}

QIcon folderThemeIcon(const FolderIconKind& kind, const fs::path& folder) {
    ensureIconThemeWithFolders();
    for (const std::string& candidate : folderIconCandidates(kind, folder))
        if (QIcon icon = loadCandidate(candidate); !icon.isNull()) return icon;
    return drawnFolderIcon();
}

}  // namespace vt
