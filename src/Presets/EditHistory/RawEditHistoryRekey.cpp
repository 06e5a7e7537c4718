// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a history from one folder key to another: path hash to asset ID, or old path to new
// path after a rename.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"
#include "Utils/Logging/Log.h"

#include <set>

namespace fs = std::filesystem;

namespace vt::RawEditHistory {

namespace {

using detail::MoveOutcome;

bool sameContents(const URL& a, const URL& b) {
    Result<std::string> first = platform::readFile(a);
    Result<std::string> second = platform::readFile(b);
    return first && second && *first == *second;
}

std::uint64_t versionMilliseconds(const URL& file) {
    if (std::optional<std::uint64_t> named = detail::millisecondsFromName(file)) return *named;
    if (Result<std::string> text = platform::readFile(file)) {
        if (Result<StoredVersion> version = StoredVersion::decode(*text))
            return detail::fileMilliseconds(version->savedAt);
    }
    return 0;
}

// A version's thumbnail goes where its version went; whatever PNG was there had no version.
int moveThumbnail(const URL& thumbnail, const URL& versionFile) {
    std::error_code ec;
    fs::rename(thumbnail, detail::thumbnailURLFor(versionFile), ec);
    return ec ? 0 : 1;
}

// Moves one version file and its thumbnail into the destination; returns the entries moved.
// A name that is taken there never costs a version: the same version is dropped as a
// duplicate, a different one moves under the next free name.
int moveVersion(const URL& versionFile, const URL& destination, std::set<URL>& handled) {
    const URL thumbnail = detail::thumbnailURLFor(versionFile);
    std::error_code ec;
    const bool hasThumbnail = fs::exists(thumbnail, ec);
    if (hasThumbnail) handled.insert(thumbnail);

    const URL target = destination / versionFile.filename();
    switch (detail::moveWithoutReplacing(versionFile, target)) {
        case MoveOutcome::moved:
            return 1 + (hasThumbnail ? moveThumbnail(thumbnail, target) : 0);
        case MoveOutcome::failed:
            return 0;  // stays with the source, which is then kept
        case MoveOutcome::destinationExists:
            break;
    }
    if (sameContents(versionFile, target)) {
        int moved = 0;
        if (hasThumbnail && !fs::exists(detail::thumbnailURLFor(target), ec))
            moved = moveThumbnail(thumbnail, target);
        else if (hasThumbnail)
            fs::remove(thumbnail, ec);
        fs::remove(versionFile, ec);
        return moved;
    }
    Result<URL> renamed = detail::moveToFreeVersionName(versionFile, destination, versionMilliseconds(versionFile));
    if (!renamed) return 0;
    return 1 + (hasThumbnail ? moveThumbnail(thumbnail, *renamed) : 0);
}

}  // namespace

void rekeyFolder(const URL& source, const URL& destination) {
    detail::Tables& tables = detail::tables();
    const URL from = platform::standardizedPath(source);
    {
        std::lock_guard lock(tables.rekeyMutex);
        if (!tables.rekeyedFolders.insert(from.string()).second) return;
    }
    std::error_code ec;
    if (from == platform::standardizedPath(destination) || !fs::exists(from, ec)) return;
    fs::create_directories(destination, ec);
    if (ec) {
        VT_BLOG("⚠️ history not keyed anew by AssetID: " + ec.message());
        return;
    }

    const std::vector<URL> entries = detail::listEntries(from);
    const std::vector<URL> versionFiles = detail::listVersionFiles(from);
    const std::set<URL> versionSet(versionFiles.begin(), versionFiles.end());
    std::set<URL> handled(versionSet);
    int moved = 0;
    // Versions first, so that each thumbnail follows its version to the name it ends up with.
    for (const URL& versionFile : versionFiles) moved += moveVersion(versionFile, destination, handled);
    for (const URL& entry : entries) {
        if (handled.count(entry)) continue;
        // An entry whose name is taken (a stray file or a thumbnail without version) stays.
        if (detail::moveWithoutReplacing(entry, destination / entry.filename()) == MoveOutcome::moved) ++moved;
    }

    // The source goes only when nothing of it was left behind.
    if (detail::listEntries(from).empty()) fs::remove_all(from, ec);

    if (moved >= 1) {
        VT_BLOG("🕘 history: " + std::to_string(moved) + " versions moved to the AssetID key " + "(" +
                detail::fileName(destination) + ")");
    }
}

void moveHistory(const URL& oldImage, const URL& newImage) {
    detail::Tables& tables = detail::tables();
    {
        std::lock_guard lock(tables.assetIDMutex);
        tables.assetIDCache.erase(detail::imageKey(oldImage));
    }
    // Asset-keyed histories do not depend on the path.
    if (assetID(oldImage) || assetID(newImage)) return;

    const URL from = pathHashFolder(oldImage);
    const URL to = pathHashFolder(newImage);
    std::error_code ec;
    if (from == to || !fs::exists(from, ec)) return;
    {
        std::lock_guard lock(tables.rekeyMutex);
        tables.rekeyedFolders.erase(platform::standardizedPath(from).string());
    }
    rekeyFolder(from, to);
}

}  // namespace vt::RawEditHistory
