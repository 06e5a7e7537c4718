// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Opening/ShareInvitation.h"

#include "Cloud/Client/Container.h"
#include "Utils/Logging/Log.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

namespace vt {

void acceptShareInvitationInLibrary(const std::string& url) {
    const auto environment = CloudKitEnvironment::current().value() == CloudKitEnvironment::production
                                 ? cloud::Environment::production
                                 : cloud::Environment::development;
    auto container = cloud::Container::create(cloud::Container::libraryContainerIdentifier, environment);
    if (!container) {
        VT_LOG("Share invitation not accepted: this build has no iCloud container");
        return;
    }
    // The container stays alive until its answer arrives.
    container->acceptShare(url, [container](cloud::CloudResult<cloud::ShareMetadata> accepted) {
        if (accepted) VT_LOG("Accepted the share \"" + accepted->share.title + "\" of zone " + accepted->zoneID.zoneName);
        else VT_LOG("Share invitation not accepted: " + accepted.error().text());
    });
}

}  // namespace vt
