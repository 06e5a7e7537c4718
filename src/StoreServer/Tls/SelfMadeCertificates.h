// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vt::storeserver {

// For a server started without a certificate: an authority of its own (made once, kept) and a
// server certificate it signs for the given host names and addresses (made again at each
// start, so new names take effect; the chain holds both). Clients trust the authority's ca.pem.
struct SelfMadeCertificates {
    std::filesystem::path authority;    // ca.pem, for the clients
    std::filesystem::path certificate;  // server.pem
    std::filesystem::path key;          // server.key, 0600

    static constexpr const char* authorityFile = "ca.pem";

    static Result<SelfMadeCertificates> ensure(const std::filesystem::path& folder, const std::vector<std::string>& names);
    // The authority alone (made when there is none yet): its ca.pem.
    static Result<std::filesystem::path> ensureAuthority(const std::filesystem::path& folder);
};

}  // namespace vt::storeserver
