// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"

#include <memory>

namespace vt {

// The library's cloud container, shared by the engine controller and the first-sync hold:
// created once, in the environment the build's entitlements choose, and only when they list
// the library container (nothing otherwise).
std::shared_ptr<cloud::Container> libraryContainer();

// The container check that starts every cloud path outside the engines (shared folders, the
// originals exchange, publishing, share invitations): the library container when this
// build's entitlements list it, nothing otherwise. The entitlements are asked every time;
// the container itself is the one above.
std::shared_ptr<cloud::Container> entitledCloudContainer();
// Its check alone: this build's entitlements list the library container (asked every time,
// without creating the container).
bool libraryContainerEntitled();

}  // namespace vt
