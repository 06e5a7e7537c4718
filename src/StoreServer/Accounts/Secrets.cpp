// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Accounts/Secrets.h"

#include "Platform/Foundation/SHA256.h"
#include "Platform/Text/BitLetters.h"
#include "StoreProtocol/EnrolmentCode.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vt::storeserver::Secrets {

namespace {

using storeprotocol::EnrolmentCode;
static_assert(EnrolmentCode::alphabet.size() == 32);

std::vector<unsigned char> randomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    // Without randomness no secret can be made, and a guessable one is worse than none.
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        std::fputs("vantrel-store: OpenSSL gave no random bytes\n", stderr);
        std::abort();
    }
    return bytes;
}

}  // namespace

std::string randomToken(std::size_t count) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto bytes = randomBytes(count);
    return platform::bitLetters(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), alphabet, 6);
}

std::string randomDeviceID() {
    auto bytes = randomBytes(8);
    return platform::toHex(bytes.data(), bytes.size());
}

std::string newEnrolmentCode() {
    // 256 is a multiple of 32, so the low five bits of each byte pick a letter without bias.
    auto bytes = randomBytes(EnrolmentCode::codeLetters);
    EnrolmentCode code;
    for (unsigned char b : bytes) code.code += EnrolmentCode::alphabet[b & 31];
    return code.text();
}

std::string normalizedEnrolmentCode(std::string_view typed) { return EnrolmentCode::parse(typed).code; }

std::string hashed(std::string_view secret) { return platform::SHA256::hexHash(secret); }

}  // namespace vt::storeserver::Secrets
