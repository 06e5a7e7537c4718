// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's persistence: load, save, legacy roots, the staging sweep, note files and
// the read-only roots handed to the sidecar writer.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/FolderNote.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// The new snapshot is built from catalog_.folders and the previous snapshot before the lock is
// taken, so the lock covers just the pointer swap. Whoever still holds the old pointer keeps a
// complete list that does not change under them.
void SharedFolderParticipantService::publishSnapshot() {
    auto next = std::make_shared<const SharedFolderSnapshot>(catalog_.folders, *snapshot(), context_.roots);
    std::lock_guard lock(snapshotLock_);
    snapshot_ = std::move(next);
}

void SharedFolderParticipantService::loadCatalog() {
    if (didLoad_) return;
    // Set first: a failed load is not tried again in this process.
    didLoad_ = true;
    // Has to run before the shared root is created: migrateLegacyRoots skips a pair whose new
    // directory already exists, so the legacy one would stay behind under its old name.
    migrateLegacyRoots();
    std::error_code ignored;
    fs::create_directories(context_.roots.shared(), ignored);
    sweepIncoming();

    auto text = platform::readFile(context_.roots.catalogFile());
    // With no text to decode, catalog_ stays as it is and no snapshot is published.
    if (!text) return;
    auto decoded = SharedFolderCatalogFile::decode(*text);
    if (!decoded) {
        log("🤝 Shared: catalogue cannot be read — starting from scratch (" + decoded.error().message + ")");
        // The next save must not destroy what may be the only record of the copies.
        keepBadCatalog_ = true;
        return;
    }
    catalog_ = std::move(decoded).value();
    publishSnapshot();
    log("🤝 Shared: " + std::to_string(catalog_.folders.size()) + " folders in the local catalogue");
}

// Readers in this process get the new state first, through the snapshot, even when the write to
// disk then fails. Failures are logged and not reported to the caller.
void SharedFolderParticipantService::saveCatalog() {
    publishSnapshot();
    std::error_code error;
    fs::create_directories(context_.roots.shared(), error);
    if (error) {
        log("🤝 Shared: catalogue not saved — " + error.message());
        return;
    }
    const fs::path file = context_.roots.catalogFile();
    if (keepBadCatalog_) {
        const fs::path bad = context_.roots.shared() / SharedFolderRoots::badCatalogFileName;
        fs::rename(file, bad, error);
        // A failed rename is harmless when there is no file left to protect. If the file is still
        // there, the save stops and keepBadCatalog_ stays set, so the next save tries to set it
        // aside again.
        if (error && platform::entryExists(file)) {
            log("🤝 Shared: catalogue not saved — the file that cannot be read cannot be set aside (" + error.message() + ")");
            return;
        }
        keepBadCatalog_ = false;
    }
    if (auto written = platform::atomicWrite(file, catalog_.encoded()); !written)
        log("🤝 Shared: catalogue not saved — " + written.error().message);
}

// Reads the published snapshot, not catalog_, so a caller that has changed the catalogue must call
// saveCatalog first. An entry counts as read-only when its canEdit is false.
void SharedFolderParticipantService::publishReadOnlyRoots() {
    SharedFolderSnapshotPtr current = snapshot();
    std::vector<std::string> roots;
    for (const auto& entry : current->entries())
        if (!entry->canEdit) roots.push_back(entry->localDirectory(context_.roots).string());
    if (context_.setReadOnlyRoots) context_.setReadOnlyRoots(roots);
    else XMPWriteGuard::setReadOnlyRoots(roots);
}

void SharedFolderParticipantService::writeFolderNote(const SharedFolderEntry& entry) {
    const fs::path directory = entry.localDirectory(context_.roots);
    // The directory must lie strictly below the root for its kind of entry, so no note is written
    // into the root itself or outside it.
    if (!SharedFolderRoots::isStrictlyInside(directory, context_.roots.localRoot(entry.isFromDevice()))) return;
    FolderNote::write(entry, directory);
}

void SharedFolderParticipantService::migrateLegacyRoots() {
    const std::pair<const char*, const char*> pairs[] = {
        {SharedFolderRoots::legacySharedName, SharedFolderRoots::sharedName},
        {SharedFolderRoots::legacyDevicesName, SharedFolderRoots::devicesName},
    };
    for (const auto& [legacy, current] : pairs) {
        const fs::path from = context_.roots.base() / legacy;
        const fs::path to = context_.roots.base() / current;
        // When both names exist nothing is merged: the legacy directory stays where it is. After a
        // successful rename this test also makes a later run do nothing.
        if (!platform::entryExists(from) || platform::entryExists(to)) continue;
        std::error_code error;
        fs::rename(from, to, error);
        if (error)
            log(std::string("⚠️ Shared: “") + legacy + "” not renamed — " + error.message());
        else
            log(std::string("🤝 Shared: “") + legacy + "” renamed “" + current + "”");
    }
}

void SharedFolderParticipantService::sweepIncoming() {
    std::error_code error;
    fs::directory_iterator it(context_.roots.incomingDirectory(), error);
    if (error) return;
    const auto cutoff = now() - std::chrono::seconds(static_cast<long long>(incomingMaxAgeSeconds));
    // Paths are gathered first and removed after the walk, so the iterator does not step through a
    // directory that is being emptied.
    std::vector<fs::path> stale;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto modified = platform::modificationDate(it->path());
        // An entry whose date cannot be read counts as stale. With a maximum age of 3600 seconds,
        // for example, one modified two hours ago goes and one modified ten minutes ago stays.
        if (!modified || *modified < cutoff) stale.push_back(it->path());
    }
    for (const auto& path : stale) fs::remove_all(path, error);
}

// Searches the folders in order and returns the first that lists the asset, with the map key. The
// index holds just until catalog_.folders is next changed, so use it before erasing or adding
// folders.
std::optional<std::pair<std::size_t, std::string>> SharedFolderParticipantService::locateAsset(const UUID& assetID) const {
    const std::string key = assetID.string();
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
        if (catalog_.folders[i].assets.count(key)) return std::make_pair(i, key);
    return std::nullopt;
}

}  // namespace vt
