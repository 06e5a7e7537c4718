// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"

#include <string>

namespace vt::cloud::remote {

// Why a store server did not take a call, in the terms a person can act on.
enum class ServerFailure {
    unreachable,            // nothing answers at the address (or not in time)
    certificateNotTrusted,  // something answers, but not with a certificate the authority signed
    certificateMismatch,    // something answers, but not with the authority the enrolment code names
    codeRejected,           // the enrolment code is unknown, used or expired
    deviceRevoked,          // the server no longer accepts this device's token
    rateLimited,            // too many attempts: wait and try again
    other,                  // anything else the server said
};

// One plain sentence per failure; `address` is the server's as the user typed it.
std::string describe(ServerFailure failure, const std::string& address);

// The cloud error a back-end call reports for a failure of the link or of the sign-in.
CloudError cloudErrorFor(ServerFailure failure, const std::string& address, const std::string& detail);

}  // namespace vt::cloud::remote
