// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/LibraryContainer.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Security/Entitlements.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

namespace vt {

// Creates one cloud container on first use, in a static that C++ initialises once even when
// threads race, and checks the entitlements anew whenever a caller takes the entitled path to it.
std::shared_ptr<cloud::Container> libraryContainer() {
    static platform::detail::NoDestructor<std::shared_ptr<cloud::Container>> container([] {
        // Whatever environment is not production ends up as development.
        const auto environment = CloudKitEnvironment::current().value() == CloudKitEnvironment::production
                                     ? cloud::Environment::production
                                     : cloud::Environment::development;
        return cloud::Container::create(cloud::Container::libraryContainerIdentifier, environment);
    }());
    return *container;
}

bool libraryContainerEntitled() {
    return cloud::Container::entitlementsList(platform::Entitlements::forCurrentProcess(),
                                              cloud::Container::libraryContainerIdentifier);
}

// The check runs first, so a build without the entitlement does not create the container here.
std::shared_ptr<cloud::Container> entitledCloudContainer() { return libraryContainerEntitled() ? libraryContainer() : nullptr; }

}  // namespace vt
