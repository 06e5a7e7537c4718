// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

namespace cloud {
class Container;
}
class OriginalRequestInbox;
class SharedFolderParticipantService;
class SyncStore;

// What the originals exchange works with. The process-wide service uses the standard one;
// tests build one per simulated device, so several devices run side by side in one process.
struct OriginalExchangeContext {
    // Null: SyncStore::shared().
    std::shared_ptr<SyncStore> store;
    // Unset: entitledCloudContainer(), asked at every cloud step.
    std::function<std::shared_ptr<cloud::Container>()> container;
    // Null: the process-wide participant service.
    std::shared_ptr<SharedFolderParticipantService> participants;
    // The asset of a preview inside a local copy; unset: the catalogue's local names.
    std::function<std::optional<UUID>(const std::filesystem::path&)> assetIDForMirroredFile;
    // Null: OriginalRequestInbox::shared().
    std::shared_ptr<OriginalRequestInbox> inbox;
    // Null: the process clock.
    std::shared_ptr<platform::Clock> clock;
    // Null: a serial queue "com.vantrel.sync.originals" of utility priority of its own.
    platform::QueuePtr work;
    // Null: the main queue.
    platform::QueuePtr main;
    // One log line; unset goes to the buffered log.
    std::function<void(const std::string&)> log;
    // The name this computer gives itself in requests; unset: the host name rule.
    std::function<std::string()> hostName;
    // Where received bytes wait in a private folder; empty: the temporary directory.
    std::filesystem::path temporaryDirectory;
    // Where the requests not answered on the server yet are kept between runs; empty: in
    // memory only. The process-wide service keeps them in
    // PendingOriginalRequestFile::standardLocation().
    std::filesystem::path pendingRequestsFile;
    // Names the signed-in account (CloudSettings::accountKey); unset: read from cloud.json.
    std::function<std::string()> accountKey;
};

}  // namespace vt
