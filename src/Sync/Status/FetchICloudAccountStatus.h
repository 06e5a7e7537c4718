// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace vt {

// Asks the library's cloud container for the signed-in user's account status, off the main
// thread, and hands its raw value to `done` on the main queue. Never fails: no container or
// a failed request reads as 0 (could not be determined).
void fetchICloudAccountStatus(std::function<void(int)> done);

}  // namespace vt
