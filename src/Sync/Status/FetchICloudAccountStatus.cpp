// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/FetchICloudAccountStatus.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Engine/LibraryContainer.h"

namespace vt {

// Asks for the account status on a global queue and posts the answer to the main queue. The value
// starts at 0, so `done` still gets called when there is no container.
void fetchICloudAccountStatus(std::function<void(int)> done) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([done = std::move(done)] {
        int value = 0;
        if (const auto container = libraryContainer()) value = static_cast<int>(container->accountStatus());
        platform::onMain([done, value] { done(value); });
    });
}

}  // namespace vt
