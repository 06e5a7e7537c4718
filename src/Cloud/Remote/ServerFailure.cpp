// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/ServerFailure.h"

namespace vt::cloud::remote {

// Turns a reason why the store server did not take a call into text for a person and into the
// error code that callers branch on. cloudErrorFor takes its sentence from describe and then picks
// the code in a switch of its own, so a new failure needs a case in both. Neither function keeps
// state.
std::string describe(ServerFailure failure, const std::string& address) {
    switch (failure) {
    case ServerFailure::unreachable:
        return "The server at " + address + " cannot be reached: check the address and that the server is running.";
    case ServerFailure::certificateNotTrusted:
        return "The server at " + address +
               " is not trusted: its certificate is not signed by the authority file you chose.";
    case ServerFailure::certificateMismatch:
        return "The server at " + address +
               " is not the server this code was made for: its certificate does not match the code's fingerprint. "
               "Nothing was saved; check the address, or ask the administrator.";
    case ServerFailure::codeRejected:
        return "The server does not accept this enrolment code: it is unknown, already used or expired. "
               "Ask the administrator for a new one.";
    case ServerFailure::deviceRevoked:
        return "The server no longer accepts this computer: its administrator revoked it. "
               "Ask for a new enrolment code to connect again.";
    case ServerFailure::rateLimited:
        return "The server refuses further attempts for now: wait a minute and try again.";
    // Leaves the switch for the general sentence below, which also serves a value that matches no
    // case.
    case ServerFailure::other: break;
    }
    return "The server at " + address + " could not complete the request.";
}

CloudError cloudErrorFor(ServerFailure failure, const std::string& address, const std::string& detail) {
    std::string text = describe(failure, address);
    // Detail is added only to the general sentence, since the others already say what to do:
    // "timeout" ends the text with " (timeout)".
    if (!detail.empty() && failure == ServerFailure::other) text += " (" + detail + ")";
    switch (failure) {
    // Certificate failures share the code of an unreachable server, so only the text tells them
    // apart.
    case ServerFailure::unreachable:
    case ServerFailure::certificateNotTrusted:
    case ServerFailure::certificateMismatch: return CloudError(ErrorCode::networkUnavailable, text);
    // Both mean the server refuses this device's credentials.
    case ServerFailure::codeRejected:
    case ServerFailure::deviceRevoked: return CloudError(ErrorCode::notAuthenticated, text);
    case ServerFailure::rateLimited: return CloudError(ErrorCode::requestRateLimited, text);
    case ServerFailure::other: break;
    }
    return CloudError(ErrorCode::serviceUnavailable, text);
}

}  // namespace vt::cloud::remote
