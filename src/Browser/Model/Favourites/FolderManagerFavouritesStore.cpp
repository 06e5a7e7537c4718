// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites in user defaults: path and bookmark records, and the older form of plain
// bookmarks, which is read but never written.
#include "Browser/Model/FolderManager.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace vt {

namespace {

using platform::SecurityScopedBookmark;

// Id, type and availability are made anew for each entry; saveMappedFolders stores none of them,
// so an id does not last from one load to the next.
MappedFolder makeEntry(const std::filesystem::path& url) {
    const auto kind = FolderManager::mappedFolderKind(url);
    return MappedFolder{UUID::random(), url, kind.isPhoto, kind.isAvailable};
}

// True when the path lies on a volume (by the path alone) that is not mounted now.
bool onUnpluggedVolume(const std::filesystem::path& path) {
    const auto root = volumeRootPath(path);
    // Both parts are needed: a path with no volume root is not unplugged, and neither is one whose
    // root is mounted.
    return root && !isVolumeRoot(*root);
}

// The path recorded inside bookmark data, when it is ours.
std::optional<std::string> bookmarkPath(const Bytes& data) {
    // Bookmark data in another format simply fails to parse, and the caller then has no path to
    // fall back on.
    const auto parsed = platform::parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed.ok()) return std::nullopt;
    if (const std::string* path = (*parsed)["path"].asString()) return *path;
    return std::nullopt;
}

}  // namespace

// Works in three steps: collect the stored bookmarks by path, build one record per favourite, then
// replace the array. Collecting must come first, as the last step overwrites its source.
void FolderManager::saveMappedFolders() {
    auto& defaults = platform::UserDefaults::standard();
    std::map<std::string, Bytes> earlier;
    if (const auto stored = defaults.array(userDefaultsKey)) {
        // One element of another type is enough to skip the collecting, and earlier then stays
        // empty.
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
            // For example, if A gets a new bookmark and B does not, A is stored with the new one
            // and B with its earlier one. With no earlier one, B is stored by path alone.
            record["bookmark"] = Value(old->second);
            BufferedLogger::shared().log("💾 favourites: bookmark non rifatto per " + path + " — tenuto quello salvato");
        } else {
            BufferedLogger::shared().log("⚠️ favourites: bookmark failed for " + path + " — kept by path");
        }
        records.emplace_back(std::move(record));
    }
    // One write for the whole list, so a favourite no longer in folders_ loses its record here.
    defaults.set(userDefaultsKey, Value(std::move(records)));
}

// The list is built in a local vector and set once, so observers of folders_ do not see it half
// loaded.
void FolderManager::loadMappedFolders() {
    const auto stored = platform::UserDefaults::standard().array(userDefaultsKey);
    if (!stored) return;
    if (std::all_of(stored->begin(), stored->end(), [](const Value& v) { return v.isMap(); })) {
        // An empty array satisfies the test for maps, so an emptied list is set as such and needs
        // no save.
        if (stored->empty()) {
            folders_.set({});
            return;
        }
        bool needsResave = false;
        std::vector<MappedFolder> list;
        for (const Value& entry : *stored)
            if (auto folder = mappedFolderFromRecord(*entry.asMap(), needsResave)) list.push_back(std::move(*folder));
        folders_.set(std::move(list));
        // The save reads folders_, hence its place after the set. It also leaves out the stored
        // records that were dropped while loading.
        if (needsResave) saveMappedFolders();
    } else if (std::all_of(stored->begin(), stored->end(), [](const Value& v) { return v.isBytes(); })) {
        std::vector<MappedFolder> list;
        for (const Value& entry : *stored)
            if (auto folder = mappedFolderFromLegacyBookmark(*entry.asBytes())) list.push_back(std::move(*folder));
        // Loading alone leaves the older form in user defaults; it becomes records at the next
        // save.
        folders_.set(std::move(list));
        std::printf("📚 Loaded %zu folders from bookmarks\n", folders_.get().size());
        std::fflush(stdout);
    }
}

// The sources are tried in order: bookmark, existing path, unmounted volume, sandbox. The first
// that applies makes the entry. The caller must start needsResave as false, since this method only
// ever sets it to true.
std::optional<MappedFolder> FolderManager::mappedFolderFromRecord(const ValueMap& record, bool& needsResave) {
    const auto bookmarkValue = record.find("bookmark");
    if (bookmarkValue != record.end())
        if (const Bytes* bookmark = bookmarkValue->second.asBytes())
            if (auto resolved = SecurityScopedBookmark::resolve(*bookmark)) {
                VTSecurityScope::shared().beginAccess(resolved->path);
                // A stale bookmark still resolved, so the entry is used now and the save after
                // loading tries to make a fresh one.
                if (resolved->isStale) needsResave = true;
                return makeEntry(resolved->path);
            }
    const auto pathValue = record.find("path");
    if (pathValue == record.end() || !pathValue->second.isString()) return std::nullopt;
    const std::string path = *pathValue->second.asString();
    std::error_code error;
    // The error_code overload returns false where the other would throw, so one unreadable path
    // cannot stop the loading of the rest.
    if (std::filesystem::exists(path, error)) return makeEntry(path);
    if (onUnpluggedVolume(path)) {
        BufferedLogger::shared().log("💾 preferito su disco non collegato, tenuto in lista: " + path);
        return makeEntry(path);
    }
    // Under the sandbox, missing permission can look like a missing folder, so the favourite is
    // kept.
    if (VTSecurityScope::isSandboxed()) {
        BufferedLogger::shared().log("🔒 preferito senza permesso, tenuto in lista: " + path);
        return makeEntry(path);
    }
    return std::nullopt;
}

// Has no stale flag to report, as the branch of loadMappedFolders that calls it does not save.
std::optional<MappedFolder> FolderManager::mappedFolderFromLegacyBookmark(const Bytes& bookmark) {
    if (auto resolved = SecurityScopedBookmark::resolve(bookmark)) {
        VTSecurityScope::shared().beginAccess(resolved->path);
        return makeEntry(resolved->path);
    }
    const auto path = bookmarkPath(bookmark);
    // Stricter than for records: a path on the start-up disk whose bookmark does not resolve is
    // dropped.
    if (!path || !onUnpluggedVolume(*path)) return std::nullopt;
    BufferedLogger::shared().log("💾 preferito su disco non collegato, tenuto in lista: " + *path);
    return makeEntry(*path);
}

}  // namespace vt
