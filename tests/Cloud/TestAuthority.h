// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt::cloud::test {

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made with the openssl program in a folder of the caller's. A failure names the
// command that failed.
struct TestAuthority {
    std::filesystem::path authorityFile;  // ca.pem: what a client trusts
    std::string serverCertificate;        // PEM
    std::string serverKey;                // PEM
    std::string failure;                  // empty when all went well

    static TestAuthority make(const std::filesystem::path& folder);
};

}  // namespace vt::cloud::test
