// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Remote/ServerFailure.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vt::cloud::remote {

// Connecting this computer to a store server: the one-time code the administrator printed
// (`vantrel-store device code NAME`) is exchanged for the device token that every later call
// carries. What goes wrong is told in the person's terms (ServerFailure).
class DeviceEnrolment {
public:
    struct Enrolled {
        std::string deviceToken;  // goes into DeviceTokenFile, nowhere else
        std::string deviceID;
        std::string userName;
        // The server's authority (PEM) that the code's fingerprint named, for the settings to
        // keep; empty when the code carried none.
        std::string authority{};
    };
    struct Failed {
        ServerFailure failure = ServerFailure::other;
        std::string message;  // describe(failure, address), with the server's word for `other`
    };
    using Outcome = std::variant<Enrolled, Failed>;

    // How long the exchange may take, connection and TLS handshake included.
    static constexpr int deadlineSeconds = 20;

    // `address` is "host:port" (TLS) or "unix:/path"; `code` as the person typed it. When the
    // code carries the fingerprint of the server's authority, the server is trusted only through
    // the authority of that fingerprint, taken from what the server shows (or from the
    // `authority` file, which must then have it); else through the `authority` file, or the
    // system's authorities when there is none. Never through whatever the server shows.
    static Outcome enrol(const std::string& address, const std::filesystem::path& authority, const std::string& code,
                         const std::string& deviceName);
    // Whether the server still accepts a token (deviceRevoked when it does not).
    static std::optional<Failed> check(const std::string& address, const std::filesystem::path& authority,
                                       const std::string& deviceToken);
    // This computer's name as `device list` shows it.
    static std::string thisDeviceName();
    // How many characters a code with the server's fingerprint has as the administrator prints it,
    // so a field can show it whole.
    static int printedCodeLength();
};

}  // namespace vt::cloud::remote
