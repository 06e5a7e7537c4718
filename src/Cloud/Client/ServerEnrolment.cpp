// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/ServerEnrolment.h"

#include "Cloud/Client/CloudSettings.h"

namespace vt::cloud {

// Trades the code for a device token and then saves it, the first failing step ending the call
// with its message as the string alternative.
std::variant<remote::DeviceEnrolment::Enrolled, std::string> enrolWithServer(const std::string& address, const std::string& code,
                                                                            const std::filesystem::path& authority) {
    auto outcome = remote::DeviceEnrolment::enrol(address, authority, code, remote::DeviceEnrolment::thisDeviceName());
    if (const auto* failed = std::get_if<remote::DeviceEnrolment::Failed>(&outcome)) return failed->message;
    auto& enrolled = std::get<remote::DeviceEnrolment::Enrolled>(outcome);
    // An empty answer means it was saved. This reads the token, so it must come before the move
    // below.
    if (auto problem = CloudSettings::rememberServer(address, authority, enrolled.deviceToken, enrolled.authority)) return *problem;
    return std::move(enrolled);
}

}  // namespace vt::cloud
