// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// Accepts a cloud share invitation in the library's container, in this process's cloud
// environment, and logs the outcome; the shared zone then reaches the shared database's
// sync like any other change.
void acceptShareInvitationInLibrary(const std::string& url);

}  // namespace vt
