// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"

#include <memory>

namespace vt {

// The library's cloud container, shared by the engine controller and the first-sync hold:
// created once, in the environment the build's entitlements choose, and only when they list
// the library container (nothing otherwise).
std::shared_ptr<cloud::Container> libraryContainer();

}  // namespace vt
