// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Opening/ShareInvitation.h"

#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Utils/Logging/Log.h"

namespace vt {

// Fetches the invitation's metadata in two hops: the blocking call runs on a global queue, then
// its result is examined on the main queue. Without a container it returns before queueing
// anything, and `received` is not called.
void fetchShareInvitation(const std::string& url, std::function<void(const cloud::ShareMetadata&)> received) {
    auto container = entitledCloudContainer();
    if (!container) {
        VT_LOG("Share invitation not accepted: this build has no cloud store container");
        return;
    }
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([container, url, received = std::move(received)] {
        // Held by shared pointer so that the main-queue block shares the result, error or value,
        // instead of copying it.
        auto metadata = std::make_shared<cloud::CloudResult<cloud::ShareMetadata>>(container->fetchShareMetadataBlocking(url));
        platform::onMain([metadata, received] {
            if (!*metadata) {
                VT_LOG("Share invitation not accepted: " + metadata->error().text());
                return;
            }
            if (received) received(metadata->value());
        });
    });
}

}  // namespace vt
