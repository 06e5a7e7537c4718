// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreProtocol/EnrolmentCode.h"

#include "Platform/Foundation/SHA256.h"
#include "Platform/Text/BitLetters.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdint>

namespace vt::storeprotocol {

namespace {

// Reads and writes enrolment texts and computes certificate fingerprints with OpenSSL. Parsing
// normalizes the text, splits it after the code and decodes the remaining letters to bytes;
// writing encodes the bytes again and adds dashes. A letter's position in the alphabet is its
// five-bit value, so reordering the alphabet would change what existing texts mean.
constexpr std::size_t group = 5;

// The bytes the letters carry; nothing for a letter outside the alphabet or bits left over.
std::optional<std::string> bytesOf(std::string_view letters) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char letter : letters) {
        const auto value = EnrolmentCode::alphabet.find(letter);
        if (value == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        // At most 7 bits wait between letters, so one letter completes at most one byte. Bits
        // already written stay higher in the buffer and are masked off.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // 52 letters hold 260 bits, 32 bytes and 4 spare bits. The spare ones must be zero, so a
    // fingerprint has one spelling.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string EnrolmentCode::normalized(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

EnrolmentCode EnrolmentCode::parse(std::string_view typed) {
    std::string all = normalized(typed);
    if (all.size() == codeLetters + fingerprintLetters)
        if (auto fingerprint = bytesOf(std::string_view(all).substr(codeLetters)); fingerprint && fingerprint->size() == 32)
            return {all.substr(0, codeLetters), *fingerprint};
    // Parsing does not fail: text of another length, or with an undecodable fingerprint, becomes
    // the code whole.
    return {std::move(all), {}};
}

std::string EnrolmentCode::text() const {
    const std::string letters = code + platform::bitLetters(fingerprint, alphabet, 5);
    std::string out;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (i > 0 && i % group == 0) out += '-';
        out += letters[i];
    }
    return out;
}

std::optional<std::string> certificateFingerprint(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!certificate) return std::nullopt;
    // With a null pointer, i2d_X509 allocates the buffer itself, so it must be freed here, after
    // the hash has read it.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    X509_free(certificate);
    if (length <= 0) return std::nullopt;
    const auto digest = platform::SHA256::hash(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return std::string(digest.begin(), digest.end());
}

std::string fingerprintText(std::string_view fingerprint) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : fingerprint) {
        if (!out.empty()) out += ':';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace vt::storeprotocol
