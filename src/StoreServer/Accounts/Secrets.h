// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::storeserver::Secrets {

// `bytes` random bytes from OpenSSL's generator, base64url without padding.
std::string randomToken(std::size_t bytes = 32);
// A device ID: 8 random bytes in hex.
std::string randomDeviceID();
// A one-time enrolment code: 20 letters of a 32-letter alphabet without look-alikes (100 bits),
// in groups of five for typing, such as "K7QWM-3HRTX-PZ2AB-9CDEF".
std::string newEnrolmentCode();
// The code as typed (any case, dashes or spaces anywhere, with or without the authority's
// fingerprint after it) in the form its hash is kept of.
std::string normalizedEnrolmentCode(std::string_view typed);
// What the registry keeps of a token or code: SHA-256, lowercase hex.
std::string hashed(std::string_view secret);

}  // namespace vt::storeserver::Secrets
