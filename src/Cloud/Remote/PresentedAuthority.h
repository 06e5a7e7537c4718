// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Remote/ServerFailure.h"

#include <chrono>
#include <string>
#include <variant>

namespace vt::cloud::remote {

// The authority an enrolment code names, as the server at `address` ("host:port") shows it in
// its certificate chain: its PEM text when one certificate of the chain has the code's SHA-256
// fingerprint. Nothing of the chain is trusted here: the PEM only becomes the authority the
// enrolment's own TLS connection checks the server's certificate and name against, so a server
// that shows someone else's authority still fails there. Else why not (unreachable, or
// certificateMismatch when no certificate has that fingerprint).
std::variant<std::string, ServerFailure> authorityPresentedBy(const std::string& address, const std::string& fingerprint,
                                                             std::chrono::milliseconds deadline);

}  // namespace vt::cloud::remote
