// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace cloud {
class Container;
struct Share;
}
namespace platform {
class NotificationCenter;
}
class FolderThumbMirror;
class MultiResolutionCache;
class SidebarFavourites;
class SyncStore;

// What the participant service works with. The process-wide service builds the standard
// one; tests build one per simulated device (own folder, store, clock and queues), so two
// devices run side by side in one process.
struct SharedFolderContext {
    // "Shared" and "From My Devices" inside this device's "Plumbrook" folder.
    SharedFolderRoots roots;
    std::shared_ptr<SyncStore> store;
    // The cloud container; null: entitledCloudContainer(), asked when first needed.
    std::shared_ptr<cloud::Container> cloud;
    // Null: the process clock.
    std::shared_ptr<platform::Clock> clock;
    // Null: a serial queue "com.vantrel.sharedfolders" of utility priority of its own.
    platform::QueuePtr work;
    // Null: the main queue.
    platform::QueuePtr main;
    // Null: the default centre.
    platform::NotificationCenter* notifications = nullptr;
    // One log line; unset goes to the buffered log.
    std::function<void(const std::string&)> log;
    // The sidecar writer's read-only roots; unset: XMPWriteGuard's.
    std::function<void(const std::vector<std::string>&)> setReadOnlyRoots;
    // Library sync switched on; unset reads "VTLibrarySyncEnabled" (on when unset).
    std::function<bool()> isLibrarySyncEnabled;
    // The sidebar; null: the one the browser installed (SidebarFavourites::installed).
    std::shared_ptr<SidebarFavourites> favourites;
    // The re-read of the shared zones that the start-up, a delivery naming an unknown zone and
    // a write refused as read-only ask for (on a background queue); unset: the service's own
    // refreshSharedZones.
    std::function<void()> refreshSharedZones;
    // People's names of a zone, learned from its share; unset: SharedFolderPeople's.
    std::function<void(const cloud::Share&, const std::string& zoneName)> learnNames;
    // A zone that is gone or was left is forgotten there too; unset: SharedFolderPeople's.
    std::function<void(const std::string& zoneName)> dropZone;
    // Where written previews are adopted as cache levels; null: the shared cache.
    MultiResolutionCache* cache = nullptr;
    // Where folder thumbnails of incoming folder records go; null: the shared mirror.
    std::shared_ptr<FolderThumbMirror> thumbMirror;
    // The pool that decodes previews for the cache; null: a concurrent queue of its own.
    platform::QueuePtr previewDecoding;

    explicit SharedFolderContext(SharedFolderRoots roots) : roots(std::move(roots)) {}
    // This process's: the sync folder's parent and the shared store.
    static SharedFolderContext standard();
};

}  // namespace vt
