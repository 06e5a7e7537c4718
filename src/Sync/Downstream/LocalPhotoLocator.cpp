// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/LocalPhotoLocator.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/SyncState/VTFingerprint.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Matches a received document to a photo file on this computer. Each candidate path, whether from
// the asset's row, the sender's path or a fingerprint search, must exist and lie in one of the
// given folders before it is accepted. Paths are compared after symbolic links in the parent
// folder are resolved, and by whole components. The folder list comes from zoneFolders and is
// passed in to locate, so one list can serve several documents.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

fs::path join(const std::string& root, const std::string& relative) { return fs::path(root) / relative; }

// Only plain names between the separators; empty segments ("a//b") are harmless.
bool hasDotSegment(std::string_view path) {
    std::size_t start = 0;
    // The comparison includes the end position so that the last segment is tested too: "a/.."
    // yields "a", then "..". When no separator is left, the end is clamped to the length and the
    // next start passes it, which ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

// The parent folder as the store keys it: standardized, symbolic links resolved.
fs::path resolvedParent(const fs::path& file) {
    // Only the parent is resolved; the file's own name plays no part in the result.
    const fs::path parent = platform::standardizedPath(file).parent_path();
    std::error_code ec;
    fs::path resolved = fs::canonical(parent, ec);
    // A parent that cannot be resolved, for example because it does not exist, is used in its
    // standardized form.
    return ec ? parent : resolved;
}

// Compares component by component, so "/photos/ab" does not count as below "/photos/a", as a plain
// text prefix would.
bool isSameOrBelow(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> LocalPhotoLocator::senderPath(std::string_view macRootPath, std::string_view relativePath) {
    if (macRootPath.empty() || relativePath.empty()) return std::nullopt;
    // The relative part must not start with a separator, because joining an absolute path to the
    // root would discard the root.
    if (macRootPath.front() != '/' || relativePath.front() == '/') return std::nullopt;
    if (hasDotSegment(macRootPath) || hasDotSegment(relativePath)) return std::nullopt;
    // System calls end a path at the first NUL, so a path holding one would name a different file
    // from the one checked.
    if (macRootPath.find('\0') != std::string_view::npos || relativePath.find('\0') != std::string_view::npos)
        return std::nullopt;
    return fs::path(macRootPath) / fs::path(relativePath);
}

std::vector<fs::path> LocalPhotoLocator::zoneFolders(const std::string& zoneName) const {
    std::vector<fs::path> result;
    auto folders = store_.allFolders();
    if (!folders) return result;
    const bool sharedZone = VTSchema::isSharedFolderZone(zoneName);
    for (const auto& folder : *folders) {
        if (sharedZone && folder.zoneName != zoneName) continue;
        // Rows without an absolute path are left out, since a relative one would be resolved
        // against the working directory.
        if (folder.macPath.empty() || folder.macPath.front() != '/') continue;
        std::error_code ec;
        fs::path resolved = fs::canonical(folder.macPath, ec);
        result.push_back(ec ? platform::standardizedPath(folder.macPath) : std::move(resolved));
    }
    return result;
}

std::optional<LocalPhotoLocator::Found> LocalPhotoLocator::locate(const XMPSyncIncoming& incoming,
                                                                  const std::vector<fs::path>& folders) const {
    // The zone comes before the fingerprint: nothing outside it is even read. A file refused
    // by one way is logged once, however many ways name it.
    std::set<fs::path> refused;
    const auto inZone = [&](const fs::path& file) {
        if (isInsideZone(file, folders)) return true;
        if (refused.insert(file).second)
            VT_BLOG("☁️ Sync ↓: " + platform::lastPathComponent(file) + " is outside the folders of the zone " +
                    incoming.zoneName + " — the received document leaves it alone");
        return false;
    };

    if (auto row = store_.asset(incoming.assetID); row && *row) {
        const fs::path file = join((*row)->rootPath, (*row)->relativePath);
        // Existence is tested first, so a file that is simply missing is not logged as outside the
        // zone. The asset ID links row and photo here, so no fingerprint is compared, unlike in
        // the two ways below.
        if (fileExists(file) && inZone(file)) return Found{file, **row};
    }

    if (auto file = senderPath(incoming.macRootPath, incoming.relativePath)) {
        // The row is looked up by the file's path and not by the received asset ID, and it may be
        // empty: a file without a row is still a match.
        if (fileExists(*file) && inZone(*file) && hasFingerprint(*file, incoming.fingerprint))
            return Found{*file, rowAtPath(*file)};
    }

    if (!incoming.fingerprint.empty()) {
        auto rows = store_.withOpenStore(
            [&](VTSyncStoreLite& lite) { return lite.assetsWithFingerprint(incoming.fingerprint); });
        if (rows) {
            // Several rows can share a fingerprint when a photo exists more than once. The first
            // whose file passes all three tests wins.
            for (const AssetRow& row : *rows) {
                const fs::path file = join(row.rootPath, row.relativePath);
                if (fileExists(file) && inZone(file) && hasFingerprint(file, incoming.fingerprint))
                    return Found{file, row};
            }
        }
    }
    return std::nullopt;
}

std::optional<LocalPhotoLocator::AssetRow> LocalPhotoLocator::rowAtPath(const fs::path& file) const {
    // The lookup key is the resolved folder and the bare name: "/photos/trip/a.dng" is searched as
    // "/photos/trip" and "a.dng".
    const std::string root = resolvedParent(file).string();
    const std::string name = platform::lastPathComponent(file);
    auto row = store_.withOpenStore([&](VTSyncStoreLite& lite) { return lite.assetAtPath(root, name); });
    return row ? *row : std::nullopt;
}

bool LocalPhotoLocator::isInsideZone(const fs::path& file, const std::vector<fs::path>& folders) {
    // Resolved, so that a symbolic link inside a folder of the zone cannot lead out of it.
    const fs::path parent = resolvedParent(file);
    // With an empty folder list nothing matches, so a zone without folders, or a store that could
    // not be read, refuses every file.
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) { return isSameOrBelow(parent, folder); });
}

bool LocalPhotoLocator::hasFingerprint(const fs::path& file, const std::string& fingerprint) {
    if (fingerprint.empty()) return false;
    // Computed from the file as it is now, not taken from a row, which may be out of date. A file
    // that cannot be fingerprinted does not match.
    auto current = VTFingerprint::ofFile(file);
    return current && *current == fingerprint;
}

}  // namespace vt
