// SPDX-License-Identifier: GPL-3.0-or-later
// Sidebar surfacing: mirrored trees and devices are pinned once, when they first hold a
// downloaded picture; a renamed device directory takes its favourite along.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Participant/SidebarFavourites.h"

#include <algorithm>
#include <set>

namespace vt {

namespace fs = std::filesystem;

// Chooses which device directories belong in the sidebar and adds, moves or opens favourites.
// devicesToSurface picks devices from the catalogue and marks them as surfaced; surfaceOnMain and
// surfaceTreesOnMain carry their lists to the main queue, where applyDeviceSurfacing and
// surfaceTrees change the sidebar. The marks live in catalog_ and are not saved here. Once
// devicesToSurface has set surfacedOnlyWherePinned, the marks are no longer cleared by
// forgetSurfacingOfOlderBuilds, which returns true only if it cleared some.
bool SharedFolderParticipantService::forgetSurfacingOfOlderBuilds() {
    if (catalog_.surfacedOnlyWherePinned.value_or(false)) return false;
    if (!catalog_.surfacedTrees && !catalog_.surfacedDevices) return false;
    // An older sync tool recorded keys as surfaced without pinning anything, and this catalogue
    // cannot tell which: all are surfaced once more (what is pinned already stays as it is).
    catalog_.surfacedTrees.reset();
    catalog_.surfacedDevices.reset();
    return true;
}

// Returns the devices that hold a downloaded photo and are not marked yet, and marks them in the
// same call. Two folders of one device with 0 and 3 photos add up to 3 and give one result; a
// second call then gives none.
std::vector<SharedFolderParticipantService::DeviceToSurface> SharedFolderParticipantService::devicesToSurface() {
    // A process without a sidebar (the sync tool) leaves them to the program's next start.
    if (!favourites()) return {};
    std::set<std::string> surfaced;
    if (catalog_.surfacedDevices) surfaced.insert(catalog_.surfacedDevices->begin(), catalog_.surfacedDevices->end());
    std::map<std::string, std::int64_t> totals;
    std::map<std::string, fs::path> rootsByKey;
    for (const auto& entry : catalog_.folders) {
        auto root = entry.deviceDirectoryURL(context_.roots);
        if (!root) continue;
        const std::string key = entry.deviceKey();
        // Counted per device key, not per folder, because one device can have several folders in
        // the catalogue.
        totals[key] += entry.downloadedPhotoCount();
        rootsByKey[key] = *root;
    }
    std::vector<DeviceToSurface> out;
    for (const auto& [key, total] : totals) {
        // A device without photos is not marked either, so it is looked at again on the next call
        // and surfaced once a photo has arrived.
        if (total == 0) continue;
        if (surfaced.insert(key).second) out.push_back({rootsByKey[key], platform::lastPathComponent(rootsByKey[key])});
    }
    if (!out.empty()) {
        // The set was filled with the earlier keys first, so this writes old and new ones
        // together, in sorted order.
        catalog_.surfacedDevices = std::vector<std::string>(surfaced.begin(), surfaced.end());
        catalog_.surfacedOnlyWherePinned = true;
    }
    return out;
}

void SharedFolderParticipantService::surfaceTreesOnMain(std::vector<TreeToSurface> trees) {
    if (trees.empty()) return;
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    main_->async([weak, trees = std::move(trees)] {
        if (auto self = weak.lock()) self->surfaceTrees(trees);
    });
}

// Renames and new pins travel in one job so that applyDeviceSurfacing can handle the renames
// first. Nothing is posted when both lists are empty.
void SharedFolderParticipantService::surfaceOnMain(std::vector<DeviceToSurface> devices, std::vector<MovedRoot> renamedRoots) {
    if (devices.empty() && renamedRoots.empty()) return;
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    main_->async([weak, devices = std::move(devices), renamedRoots = std::move(renamedRoots)] {
        if (auto self = weak.lock()) self->applyDeviceSurfacing(renamedRoots, devices);
    });
}

void SharedFolderParticipantService::applyDeviceSurfacing(const std::vector<MovedRoot>& renamedRoots,
                                                          const std::vector<DeviceToSurface>& devices) {
    auto sidebar = favourites();
    if (!sidebar) return;
    // Renamed roots come before the new devices, so a device whose directory was just renamed can
    // be found as already mapped by the second loop.
    for (const auto& [from, to] : renamedRoots) {
        // Both sides of the comparison are standardized, so two spellings of the same path still
        // match.
        const fs::path wanted = platform::standardizedPath(from);
        // Read anew for each rename: removeFavourite takes a position, and the removal and
        // addition of the previous round have changed the list.
        const auto urls = sidebar->favouriteURLs();
        auto it = std::find_if(urls.begin(), urls.end(), [&](const fs::path& url) { return platform::standardizedPath(url) == wanted; });
        // A rename only moves a row that exists. If the old directory is not a favourite, the new
        // one is not added here.
        if (it == urls.end()) continue;
        sidebar->removeFavourite(static_cast<std::size_t>(it - urls.begin()));
        sidebar->addMappedFolder(to);
        log("📱 From device: row renamed “" + platform::lastPathComponent(from) + "” → “" +
            platform::lastPathComponent(to) + "”");
    }
    for (const auto& device : devices) {
        if (sidebar->isMappedFolder(device.pin)) {
            log("📱 From device: “" + device.name + "” is in the sidebar already");
        } else {
            sidebar->addMappedFolder(device.pin);
            log("📱 From device: “" + device.name + "” added to the sidebar → " + device.pin.string());
        }
    }
}

// A tree has two paths: pin is the directory put in the sidebar, open is the one navigated to.
void SharedFolderParticipantService::surfaceTrees(const std::vector<TreeToSurface>& trees) {
    auto sidebar = favourites();
    if (!sidebar) return;
    for (const auto& tree : trees) {
        const std::string tag = tree.fromDevice ? "📱 From device" : "🤝 Shared";
        const std::string pinName = platform::lastPathComponent(tree.pin);
        if (sidebar->isMappedFolder(tree.pin)) {
            log(tag + ": “" + pinName + "” is in the sidebar already");
        } else {
            sidebar->addMappedFolder(tree.pin);
            log(tag + ": “" + pinName + "” added to the sidebar → " + tree.pin.string());
        }
        // Asked after pinning: a favourite that the pin just opened counts as open.
        if (auto open = sidebar->currentDirectory()) {
            log(tag + ": “" + tree.name + "” ready → " + tree.open.string() + " — NOT opened: the user is in “" +
                platform::lastPathComponent(*open) + "”");
        } else {
            // Reached only while no directory is open, so the user is not taken away from one. The
            // question is asked for each tree, so once one is open the following trees are pinned
            // but not opened.
            sidebar->clearCatalogFilter();
            sidebar->navigateTo(tree.open);
            log(tag + ": opening “" + tree.name + "” → " + tree.open.string() + " (nothing was open)");
        }
    }
}

}  // namespace vt
