// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Remote/DeviceEnrolment.h"

#include <filesystem>
#include <string>
#include <variant>

namespace vt::cloud {

// This computer connected to a store server with an enrolment code, as the sync tool and the
// gallery server connect it: the code exchanged for a device token (DeviceEnrolment::enrol),
// then the token, the server's authority and cloud.json saved (CloudSettings::rememberServer).
// The enrolment, or what the person reads when it failed; nothing is saved then.
std::variant<remote::DeviceEnrolment::Enrolled, std::string> enrolWithServer(const std::string& address, const std::string& code,
                                                                            const std::filesystem::path& authority);

}  // namespace vt::cloud
