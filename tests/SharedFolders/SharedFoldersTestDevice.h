// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SharedFolders/Participant/SidebarFavourites.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

// One simulated device: its own "Plumbrook" folder, service queue, clock, notification
// centre, log and read-only roots, so several run side by side in one test.
class SharedFoldersTestDevice {
public:
    // The context is filled in completely, then handed over to the service. The callbacks capture
    // this, so a device has to stay at one address for as long as its service may call them; the
    // mutex member already rules out copying and moving.
    explicit SharedFoldersTestDevice(const std::filesystem::path& home,
                                     std::shared_ptr<SidebarFavourites> favourites = nullptr,
                                     std::function<void(SharedFolderContext&)> configure = nullptr)
        : base(home / "Plumbrook"), clock(std::make_shared<platform::ManualClock>()) {
        std::filesystem::create_directories(base);
        SharedFolderContext context{SharedFolderRoots(base)};
        context.clock = clock;
        context.work = platform::DispatchQueue::serial(SharedFolderParticipantService::queueLabel, platform::QoS::utility);
        context.notifications = &center;
        // The log and read-only-roots callbacks take the same mutex as logged(), because the
        // service may call them from its queue while the test thread reads.
        context.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        context.setReadOnlyRoots = [this](const std::vector<std::string>& roots) {
            std::lock_guard lock(mutex);
            readOnlyRoots = roots;
        };
        context.isLibrarySyncEnabled = [] { return false; };
        context.favourites = std::move(favourites);
        // This runs after all the defaults, favourites included, so a test can replace any of
        // them. It has to come before make(), which takes the context by move.
        if (configure) configure(context);
        service = SharedFolderParticipantService::make(std::move(context));
        // The observer is added once the service exists, so a change posted while make() runs is
        // not counted.
        observation = platform::ScopedObservation(
            center, center.addObserver(SharedFolderParticipantService::changedNotification, nullptr,
                                       [this](const platform::Notification&) { ++notifications; }));
    }

    // Runs the body on the service queue and waits for it.
    template <class F>
    void onWork(F&& body) {
        // Capturing body by reference is enough here, since sync() does not return until the
        // lambda has run.
        service->work()->sync([&] { body(*service); });
    }

    // The start-up, run to the end (main-queue hops included).
    void startAndDrain() {
        service->start();
        platform::MainQueue::drain();
    }

    // Returns a copy taken under the lock, so the caller can walk through it while the service
    // goes on logging.
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return logLines;
    }
    std::vector<std::string> loggedStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& line : logged())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        // The filter works on the copy from logged(), so the lock is not held meanwhile. With the
        // prefix "share", the line "share saved" is kept and "re-share" is not; an empty prefix
        // keeps all lines.
        return out;
    }

    const SharedFolderRoots& roots() const { return service->roots(); }

    std::filesystem::path base;
    std::shared_ptr<platform::ManualClock> clock;
    // The context holds this object's address, so it is declared ahead of service and is destroyed
    // after the device's reference to the service.
    platform::NotificationCenter center;
    std::shared_ptr<SharedFolderParticipantService> service;
    int notifications = 0;
    std::mutex mutex;
    std::vector<std::string> logLines;
    std::vector<std::string> readOnlyRoots;

private:
    // Declared last and therefore destroyed first, which ends the observation while the centre and
    // the counter it increments still exist.
    platform::ScopedObservation observation;
};

// A shared folder's entry (its zone root), or a device folder's when `deviceID` is given.
inline SharedFolderEntry makeEntry(const std::string& directoryName, const std::string& displayName,
                                   std::optional<std::string> deviceID = std::nullopt,
                                   std::optional<std::string> deviceName = std::nullopt) {
    SharedFolderEntry entry;
    entry.folderID = UUID::random();
    // A device entry sits in the fixed library zone, while a shared one gets a zone named after
    // its own random folder ID, so two shared entries do not collide.
    entry.zoneName = deviceID ? "VantrelLibrary" : "shared-" + entry.folderID.string();
    // The user's own devices write into the user's own zones.
    entry.ownerName = deviceID ? cloud::defaultOwnerName : "_owner";
    entry.directoryName = directoryName;
    entry.displayName = displayName;
    entry.displayPath = "/" + displayName;
    entry.rootName = displayName;
    // Edit rights follow from the kind of entry: a device folder is editable, a shared one is not.
    // A test that needs an editable shared folder sets this afterwards.
    entry.canEdit = deviceID.has_value();
    entry.permissionKnown = true;
    entry.deviceID = std::move(deviceID);
    entry.deviceName = std::move(deviceName);
    return entry;
}

// Names are numbered by the assets already present: the first call gives IMG_0.CR3 and IMG_0.heic,
// the second IMG_1. Both names have to be built before the insertion below, which changes the
// size. The random key keeps a later asset from replacing an earlier one.
inline void addAsset(SharedFolderEntry& entry, bool downloaded) {
    SharedFolderAssetEntry asset;
    asset.fileName = "IMG_" + std::to_string(entry.assets.size()) + ".CR3";
    asset.localName = "IMG_" + std::to_string(entry.assets.size()) + ".heic";
    asset.proxyDownloaded = downloaded;
    entry.assets[UUID::random().string()] = asset;
}

}  // namespace vt::test
