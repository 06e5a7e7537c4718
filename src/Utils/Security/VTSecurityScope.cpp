// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Security/VTSecurityScope.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Platform/Volumes/MountTable.h"
#include "Utils/Logging/Log.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;
using platform::SecurityScopedBookmark;

namespace {

// Standardized, then with symbolic links resolved, so that every way of writing a
// location shares one entry.
std::string locationKey(const fs::path& url) {
    // weakly_canonical resolves the part of the path that exists and normalizes the rest, so a
    // location that is gone still gets a key. If resolving fails, the standardized spelling serves
    // as the key.
    const fs::path standardized = platform::standardizedPath(url);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(standardized, ec);
    return ec ? standardized.string() : resolved.string();
}

// Guards the slot below. presenterSlot hands out a bare reference and does not lock, so each
// caller takes this mutex first.
std::mutex presenterMutex;
VTSecurityScope::OpenPanelPresenter& presenterSlot() {
    static VTSecurityScope::OpenPanelPresenter presenter;
    return presenter;
}

}  // namespace

// resolveBookmark and requestAccess begin access on this instance, so the matching endAccess has
// to be called on it as well.
VTSecurityScope& VTSecurityScope::shared() {
    static VTSecurityScope instance;
    return instance;
}

// Replaces whatever the key held. The path is stored even when no bookmark can be made, so that
// loadBookmarkRecord still finds a location to fall back on.
void VTSecurityScope::saveBookmark(const fs::path& url, const std::string& key) {
    const std::string path = url.string();
    ValueMap record{{"path", Value(path)}};
    auto data = SecurityScopedBookmark::create(url);
    if (data.ok())
        record["bookmark"] = Value(std::move(data.value()));
    else
        VT_BLOG("⚠️ bookmark not made for " + path + " — " + data.error().message);
    platform::UserDefaults::standard().set(key, Value(std::move(record)));
}

// Reads two shapes: a map with "path" and perhaps "bookmark", as saveBookmark writes it, or a bare
// non-empty string taken as a path without bookmark. Anything else gives an empty record, which
// resolveBookmark reports as nothing.
VTSecurityScope::BookmarkRecord VTSecurityScope::loadBookmarkRecord(const std::string& key) {
    const auto object = platform::UserDefaults::standard().object(key);
    if (!object) return {};
    if (object->isMap()) {
        const Value& path = (*object)["path"];
        if (path.isString()) {
            BookmarkRecord record{*path.asString(), std::nullopt};
            if (const Bytes* bytes = (*object)["bookmark"].asBytes()) record.bookmark = *bytes;
            return record;
        }
    }
    if (const std::string* text = object->asString(); text && !text->empty()) return {*text, std::nullopt};
    return {};
}

std::optional<fs::path> VTSecurityScope::resolveBookmark(const std::string& key) {
    const BookmarkRecord record = loadBookmarkRecord(key);
    if (!record.path) return std::nullopt;
    if (record.bookmark) {
        auto resolved = SecurityScopedBookmark::resolve(*record.bookmark);
        if (resolved.ok()) {
            // Each successful resolve adds one to the location's count, so resolving the same key
            // twice calls for two endAccess calls. Access begins before a stale bookmark is
            // renewed, because making a new one needs access to the folder.
            shared().beginAccess(resolved->path);
            if (resolved->isStale) saveBookmark(resolved->path, key);
            return resolved->path;
        }
        VT_BLOG("⚠️ bookmark not resolved for " + *record.path + " — falling back on the path");
    }
    // Reached without beginAccess, so a caller that gets this path has no access to end. The
    // result alone does not tell the two cases apart.
    return fs::path(*record.path);
}

// Returns the chosen folder with access already begun, which the caller has to end. With a key the
// choice is also saved, so that resolveBookmark can restore it later; without one it lasts for
// this run.
std::optional<fs::path> VTSecurityScope::requestAccess(const fs::path& url, const std::optional<std::string>& key) {
    promptedPaths().insert(platform::standardizedPath(url).string());
    if (!platform::MainQueue::isMainThread()) {
        VT_BLOG("🔒 permission not asked for off the main thread: " + url.string());
        return std::nullopt;
    }

    OpenPanelRequest request;
    request.directory = url;
    request.message = "Vantrel needs your permission to open “" + platform::lastPathComponent(url) + "” again. " +
                      "Choose it (or the folder that contains it) to grant access.";
    request.prompt = "Grant Access";

    OpenPanelPresenter presenter;
    {
        std::lock_guard guard(presenterMutex);
        // Copied under the lock but run after it is released: the panel is modal, and holding the
        // mutex meanwhile would block setOpenPanelPresenter and hasOpenPanelPresenter.
        presenter = presenterSlot();
    }
    // Without a user interface there is nobody to ask: the same as a cancelled panel.
    const std::optional<fs::path> chosen = presenter ? presenter(request) : std::nullopt;
    if (chosen && !chosen->empty()) {
        shared().beginAccess(*chosen);
        if (key) saveBookmark(*chosen, *key);
        VT_BLOG("🔒 permission granted: " + chosen->string());
        return chosen;
    }
    VT_BLOG("🔒 permission NOT granted for " + url.string());
    return std::nullopt;
}

// Tests by trying rather than by reading permission bits alone: a folder has to open for listing,
// anything else has to pass access() for reading. Links are followed, and a missing target gives
// false.
bool VTSecurityScope::canAccess(const fs::path& url) {
    std::error_code ec;
    const fs::file_status status = fs::status(url, ec);
    if (ec || !fs::exists(status)) return false;
    if (fs::is_directory(status)) {
        fs::directory_iterator listing(url, ec);
        return !ec;
    }
    return ::access(url.c_str(), R_OK) == 0;
}

bool VTSecurityScope::isSandboxed() {
    // Initialized on the first call, so later changes to the environment are not seen here;
    // computeIsSandboxed reads it afresh.
    static const bool sandboxed = computeIsSandboxed();
    return sandboxed;
}

bool VTSecurityScope::computeIsSandboxed() {
    // Being set is enough, even to an empty value. Otherwise a home such as
    // "/Users/x/Library/Containers/app/Data" gives the sandbox away.
    if (std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr) return true;
    return platform::Paths::home().string().find("/Library/Containers/") != std::string::npos;
}

std::set<std::string>& VTSecurityScope::promptedPaths() {
    static std::set<std::string> paths;
    return paths;
}

void VTSecurityScope::setOpenPanelPresenter(OpenPanelPresenter presenter) {
    std::lock_guard guard(presenterMutex);
    presenterSlot() = std::move(presenter);
}

bool VTSecurityScope::hasOpenPanelPresenter() {
    std::lock_guard guard(presenterMutex);
    return bool(presenterSlot());
}

// Asks the platform on the first begin for a location and merely counts the later ones. Two
// spellings of one folder share an entry through locationKey.
bool VTSecurityScope::beginAccess(const fs::path& url) {
    const std::string key = locationKey(url);
    std::lock_guard guard(lock);
    if (auto found = entries.find(key); found != entries.end()) {
        ++found->second.count;
        return true;
    }
    const bool granted = SecurityScopedBookmark::startAccessing(url);
    // A refusal is recorded too, so that begin and end calls still pair up and endAccess knows
    // there is nothing to stop.
    entries.emplace(key, Entry{1, granted, url});
    return true;
}

void VTSecurityScope::endAccess(const fs::path& url) {
    const std::string key = locationKey(url);
    Entry ended;
    {
        std::lock_guard guard(lock);
        auto found = entries.find(key);
        if (found == entries.end()) return;
        // After two begins the first end lowers the count from 2 to 1 and returns here; the second
        // reaches 0 and goes on to remove the entry. An end without an entry was already ignored
        // above.
        if (--found->second.count >= 1) return;
        ended = std::move(found->second);
        entries.erase(found);
    }
    // Uses the URL stored by the first begin, so start and stop receive the same one even if the
    // caller now spells it differently.
    if (ended.granted) SecurityScopedBookmark::stopAccessing(ended.url);
}

std::optional<std::string> volumeRootPath(const fs::path& url) {
    const fs::path path = platform::standardizedPath(url);
    if (path.empty()) return std::nullopt;
    if (auto mounted = platform::MountTable::shared().volumeRoot(path)) return mounted->string();
    // Not on a mounted volume: the root the path names, so that a volume that is unplugged
    // still has one. A folder there that holds entries but is no mount point is an ordinary
    // folder of the start-up disk, whereas an unplugged volume leaves its mount point absent
    // or empty.
    const auto named = platform::MountTable::volumeRootByPath(path);
    // The path does not have the form of a volume location, so it counts as lying on the start-up
    // disk.
    if (!named) return std::nullopt;
    std::error_code ec;
    const fs::file_status status = fs::status(*named, ec);
    // For an unplugged "/Volumes/Disk", a missing or empty folder still gives "/Volumes/Disk". A
    // file, a folder with entries or one that cannot be read gives nothing. is_empty has to run
    // before ec is tested, since it sets it.
    if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(*named, ec) && !ec)) return std::nullopt;
    return named->string();
}

bool isVolumeRoot(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return false;
    // The resolved path serves to find the mount, while the comparison below uses the text as
    // given. A link to a mount point is therefore not a volume root itself.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return false;
    const auto mount = platform::MountTable::shared().mountContaining(canonical);
    return mount && platform::standardizedPath(mount->mountPoint).string() == path;
}

}  // namespace vt
