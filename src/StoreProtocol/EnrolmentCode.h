// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::storeprotocol {

// What the administrator hands a person to connect one computer: the one-time code, and, when
// the server signs its certificate with an authority of its own, that authority's SHA-256
// fingerprint, so that the computer trusts the server it reaches only if it is the one the code
// was made for. Both are written in one alphabet of 32 letters without look-alikes, in groups of
// five: 20 letters of code, then 52 of fingerprint. Case, dashes and spaces do not matter.
struct EnrolmentCode {
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr std::size_t codeLetters = 20;
    static constexpr std::size_t fingerprintLetters = 52;  // 256 bits, five to a letter

    std::string code;         // the one-time code, normalized
    std::string fingerprint;  // the authority's SHA-256, 32 bytes; empty when the code carries none

    // The code as typed: a code with a fingerprint when it has the length of both and the
    // fingerprint decodes, else the code alone.
    static EnrolmentCode parse(std::string_view typed);
    // The text to hand over, in groups of five.
    std::string text() const;
    // The text as typed without dashes and spaces, upper case.
    static std::string normalized(std::string_view typed);
};

// The SHA-256 of the first certificate of a PEM text (of its DER bytes, as every tool computes a
// certificate's fingerprint); nothing when the text holds no certificate.
std::optional<std::string> certificateFingerprint(std::string_view pem);
// A fingerprint as people compare them: upper-case hex pairs joined by colons.
std::string fingerprintText(std::string_view fingerprint);

}  // namespace vt::storeprotocol
