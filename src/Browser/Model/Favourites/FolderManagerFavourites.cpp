// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites list: its entries, their availability and the operations on the list; and
// the list in user defaults, as path and bookmark records (the older form of plain bookmarks
// is read but never written).
#include "Browser/Model/FolderManager.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace vt {

// Classifies a path with one file system query: an existing item is available, and it is a photo
// when it is not a directory. status follows symbolic links, so a link to a folder counts as a
// folder. The error_code overload keeps a failed query from throwing; an item that is not found
// goes on to the volume test.
FolderManager::MappedFolderKind FolderManager::mappedFolderKind(const URL& url) {
    std::error_code error;
    const auto status = std::filesystem::status(url, error);
    if (std::filesystem::exists(status)) return {!std::filesystem::is_directory(status), true};
    // A missing item on the start-up disk still counts as available; on a volume it is
    // available only while the volume is mounted.
    const auto root = volumeRootPath(url);
    // The type of an absent item cannot be read, so isPhoto is false. A path with no volume root
    // gives {false, true}; one whose root is not a mounted volume gives {false, false}.
    return {false, !root || isVolumeRoot(*root)};
}

namespace {

// The id is random, so two entries made for the same path still differ, and removeMappedFolder
// tells them apart by it.
MappedFolder makeMappedFolder(const std::filesystem::path& url) {
    const auto kind = FolderManager::mappedFolderKind(url);
    return MappedFolder{UUID::random(), url, kind.isPhoto, kind.isAvailable};
}

}  // namespace

// nullopt stands for "append".
void FolderManager::addMappedFolder(const URL& url) { insertMappedFolderAt(url, std::nullopt); }

void FolderManager::insertMappedFolder(const URL& url, std::ptrdiff_t index) { insertMappedFolderAt(url, index); }

// The order of steps matters: access begins before makeMappedFolder queries the item, and folders_
// is set before saveMappedFolders, which writes whatever folders_ holds at that moment.
void FolderManager::insertMappedFolderAt(const URL& url, std::optional<std::ptrdiff_t> index) {
    std::vector<MappedFolder> list = folders_.get();
    // Compares the URLs as given, without standardizing them. A duplicate returns before access is
    // begun, so nothing is changed or saved.
    if (std::any_of(list.begin(), list.end(), [&](const MappedFolder& f) { return f.url == url; })) return;
    VTSecurityScope::shared().beginAccess(url);
    const auto size = static_cast<std::ptrdiff_t>(list.size());
    // The index is forced into 0..size: with three favourites, 7 becomes 3 (append) and -2 becomes
    // 0 (front). Without the clamp, list.begin() + position could point outside the vector.
    const std::ptrdiff_t position = index ? std::clamp<std::ptrdiff_t>(*index, 0, size) : size;
    list.insert(list.begin() + position, makeMappedFolder(url));
    folders_.set(std::move(list));
    saveMappedFolders();
    rebuildCatalogIfNeeded(true);
    if (services_.refreshFavoritePreview) services_.refreshFavoritePreview(url, true);
    // With no folder open yet, the new favourite is opened; otherwise the user stays where they
    // are.
    if (!currentDirectory_.get()) navigateTo(url);
}

// The argument must stay valid to the end, because its url is read again after folders_ has been
// replaced. Pass a copy, not a reference into the list held by folders_.
void FolderManager::removeMappedFolder(const MappedFolder& folder) {
    VTSecurityScope::shared().endAccess(folder.url);
    std::vector<MappedFolder> list = folders_.get();
    // Matching by id takes out this one entry whatever its path; an unknown id leaves the list as
    // it was.
    std::erase_if(list, [&](const MappedFolder& f) { return f.id == folder.id; });
    folders_.set(std::move(list));
    saveMappedFolders();
    rebuildCatalogIfNeeded(true);
    if (services_.removeFavoritePreview) services_.removeFavoritePreview(folder.url);
}

// Compares standardized paths, so different spellings of one path find the same favourite. Returns
// false, with nothing changed, when there is none.
bool FolderManager::removeMappedFolderAtURL(const URL& url) {
    const auto path = platform::standardizedPath(url);
    const auto& list = folders_.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const MappedFolder& f) {
        return platform::standardizedPath(f.url) == path;
    });
    if (found == list.end()) return false;
    // found points into the list that removeMappedFolder replaces, so the entry is copied out
    // first.
    const MappedFolder folder = *found;
    removeMappedFolder(folder);
    return true;
}

// False means that no folder is open or that it is already a favourite. The path goes into the
// list in its standardized form.
bool FolderManager::addCurrentDirectoryToFavorites() {
    const auto current = currentDirectory_.get();
    if (!current || isMappedFolder(*current)) return false;
    addMappedFolder(platform::standardizedPath(*current));
    return true;
}

bool FolderManager::isMappedFolder(const URL& url) const {
    const auto path = platform::standardizedPath(url);
    return std::any_of(folders_.get().begin(), folders_.get().end(),
                       [&](const MappedFolder& folder) { return platform::standardizedPath(folder.url) == path; });
}

std::vector<FolderManager::URL> FolderManager::mappedFolderURLs() const {
    std::vector<URL> urls;
    for (const MappedFolder& folder : folders_.get()) urls.push_back(folder.url);
    return urls;
}

// Nothing is saved here: the stored records hold neither isPhoto nor isAvailable, which are worked
// out anew on loading.
void FolderManager::refreshFavoriteAvailability() {
    // Written back one favourite at a time: observers hear of every favourite visited.
    for (std::size_t i = 0; i < folders_.get().size(); ++i) {
        // The list is copied afresh on each turn and the loop reads the size again, so a change
        // made by an observer during set is not overwritten by an older copy, and i stays within
        // the list.
        std::vector<MappedFolder> list = folders_.get();
        const auto kind = mappedFolderKind(list[i].url);
        list[i].isPhoto = kind.isPhoto;
        list[i].isAvailable = kind.isAvailable;
        folders_.set(std::move(list));
    }
}

namespace {

using platform::SecurityScopedBookmark;

MappedFolder makeEntry(const std::filesystem::path& url) {
    const auto kind = FolderManager::mappedFolderKind(url);
    return MappedFolder{UUID::random(), url, kind.isPhoto, kind.isAvailable};
}

// True when the path lies on a volume (by the path alone) that is not mounted now.
bool onUnpluggedVolume(const std::filesystem::path& path) {
    const auto root = volumeRootPath(path);
    // A path without a volume root gives false, so it is not taken for unplugged.
    return root && !isVolumeRoot(*root);
}

// The path recorded inside bookmark data, when it is ours.
std::optional<std::string> bookmarkPath(const Bytes& data) {
    // The view reads the bytes in place, without a copy. Data that is not JSON ends in nullopt,
    // not in an error for the caller.
    const auto parsed = platform::parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed.ok()) return std::nullopt;
    // The pointer leads into parsed, which dies with this function, so the string is returned by
    // value.
    if (const std::string* path = (*parsed)["path"].asString()) return *path;
    return std::nullopt;
}

}  // namespace

// Rebuilds the whole stored array from folders_, in list order. The old array is read first
// because the set at the end replaces it, and its bookmarks are the fallback for folders whose
// bookmark cannot be made now.
void FolderManager::saveMappedFolders() {
    auto& defaults = platform::UserDefaults::standard();
    std::map<std::string, Bytes> earlier;
    if (const auto stored = defaults.array(userDefaultsKey)) {
        // Plain bookmarks have no path key to look them up by, so nothing is carried over unless
        // every element is a map.
        const bool allMaps = std::all_of(stored->begin(), stored->end(), [](const Value& v) { return v.isMap(); });
        if (allMaps)
            for (const Value& entry : *stored) {
                const std::string* path = entry["path"].asString();
                const Bytes* bookmark = entry["bookmark"].asBytes();
                if (path && bookmark) earlier[*path] = *bookmark;  // a later entry wins
            }
    }
    ValueArray records;
    for (const MappedFolder& folder : folders_.get()) {
        const std::string path = folder.url.string();
        ValueMap record{{"path", Value(path)}};
        if (auto bookmark = SecurityScopedBookmark::create(folder.url)) {
            record["bookmark"] = Value(std::move(bookmark).value());
        } else if (const auto old = earlier.find(path); old != earlier.end()) {
            // Without this, saving while a bookmark cannot be made would throw away the stored
            // one. The lookup needs exactly the same path string.
            record["bookmark"] = Value(old->second);
            BufferedLogger::shared().log("💾 favourites: bookmark not made again for " + path + " — the stored one kept");
        } else {
            BufferedLogger::shared().log("⚠️ favourites: bookmark failed for " + path + " — kept by path");
        }
        records.emplace_back(std::move(record));
    }
    defaults.set(userDefaultsKey, Value(std::move(records)));
}

// Restores folders_ from either stored form, told apart by the type of the elements. With nothing
// stored, or with an array of mixed types, folders_ stays as it is.
void FolderManager::loadMappedFolders() {
    const auto stored = platform::UserDefaults::standard().array(userDefaultsKey);
    if (!stored) return;
    if (std::all_of(stored->begin(), stored->end(), [](const Value& v) { return v.isMap(); })) {
        // all_of is true for an empty array, so a stored empty list arrives here, not in the
        // bookmark branch.
        if (stored->empty()) {
            folders_.set({});
            return;
        }
        bool needsResave = false;
        std::vector<MappedFolder> list;
        for (const Value& entry : *stored)
            if (auto folder = mappedFolderFromRecord(*entry.asMap(), needsResave)) list.push_back(std::move(*folder));
        folders_.set(std::move(list));
        // Must come after folders_.set: saveMappedFolders takes its records from folders_ and
        // would otherwise store the previous list.
        if (needsResave) saveMappedFolders();
    } else if (std::all_of(stored->begin(), stored->end(), [](const Value& v) { return v.isBytes(); })) {
        std::vector<MappedFolder> list;
        for (const Value& entry : *stored)
            if (auto folder = mappedFolderFromLegacyBookmark(*entry.asBytes())) list.push_back(std::move(*folder));
        // Not written back here; the next saveMappedFolders turns these entries into records.
        folders_.set(std::move(list));
        std::printf("📚 Loaded %zu folders from bookmarks\n", folders_.get().size());
        std::fflush(stdout);
    }
}

// Tries the bookmark first and the plain path second; nullopt leaves the entry out of the loaded
// list. needsResave is raised but never cleared, so one stale bookmark among many is enough to
// save the list again.
std::optional<MappedFolder> FolderManager::mappedFolderFromRecord(const ValueMap& record, bool& needsResave) {
    const auto bookmarkValue = record.find("bookmark");
    if (bookmarkValue != record.end())
        if (const Bytes* bookmark = bookmarkValue->second.asBytes())
            if (auto resolved = SecurityScopedBookmark::resolve(*bookmark)) {
                // Access begins before makeEntry, because that queries the item on disk.
                VTSecurityScope::shared().beginAccess(resolved->path);
                if (resolved->isStale) needsResave = true;
                return makeEntry(resolved->path);
            }
    const auto pathValue = record.find("path");
    if (pathValue == record.end() || !pathValue->second.isString()) return std::nullopt;
    const std::string path = *pathValue->second.asString();
    std::error_code error;
    if (std::filesystem::exists(path, error)) return makeEntry(path);
    if (onUnpluggedVolume(path)) {
        BufferedLogger::shared().log("💾 favourite on a disk that is not connected, kept in the list: " + path);
        return makeEntry(path);
    }
    // In a sandbox, a path that cannot be seen may still exist, so its absence proves nothing and
    // the entry stays. Outside one, the entry is dropped.
    if (VTSecurityScope::isSandboxed()) {
        BufferedLogger::shared().log("🔒 favourite without permission, kept in the list: " + path);
        return makeEntry(path);
    }
    return std::nullopt;
}

// This form has no separate path field, so the fallback is the path inside the bookmark data. An
// unresolved entry is kept only when that path lies on a volume that is not mounted.
std::optional<MappedFolder> FolderManager::mappedFolderFromLegacyBookmark(const Bytes& bookmark) {
    if (auto resolved = SecurityScopedBookmark::resolve(bookmark)) {
        VTSecurityScope::shared().beginAccess(resolved->path);
        return makeEntry(resolved->path);
    }
    const auto path = bookmarkPath(bookmark);
    if (!path || !onUnpluggedVolume(*path)) return std::nullopt;
    BufferedLogger::shared().log("💾 favourite on a disk that is not connected, kept in the list: " + *path);
    return makeEntry(*path);
}

}  // namespace vt
