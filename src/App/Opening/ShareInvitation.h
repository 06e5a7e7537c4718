// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace vt::cloud {
struct ShareMetadata;
}

namespace vt {

// Reads what a cloud share invitation URL opens, in the library's container and this
// process's cloud environment, off the main queue; `received` gets it on the main queue. A
// failure is logged and nothing is handed on.
void fetchShareInvitation(const std::string& url, std::function<void(const cloud::ShareMetadata&)> received);

}  // namespace vt
