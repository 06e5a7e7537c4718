// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Accounts/Secrets.h"

#include "Platform/Foundation/SHA256.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vt::storeserver::Secrets {

namespace {

constexpr std::string_view codeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(codeAlphabet.size() == 32);
constexpr std::size_t codeLetters = 20;
constexpr std::size_t codeGroup = 5;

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
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 63];
        }
    }
    if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 63];
    return out;
}

std::string randomDeviceID() {
    auto bytes = randomBytes(8);
    return platform::toHex(bytes.data(), bytes.size());
}

std::string newEnrolmentCode() {
    // 256 is a multiple of 32, so the low five bits of each byte pick a letter without bias.
    auto bytes = randomBytes(codeLetters);
    std::string code;
    for (std::size_t i = 0; i < codeLetters; ++i) {
        if (i > 0 && i % codeGroup == 0) code += '-';
        code += codeAlphabet[bytes[i] & 31];
    }
    return code;
}

std::string normalizedEnrolmentCode(std::string_view typed) {
    std::string code;
    for (char c : typed) {
        if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string hashed(std::string_view secret) { return platform::SHA256::hexHash(secret); }

}  // namespace vt::storeserver::Secrets
