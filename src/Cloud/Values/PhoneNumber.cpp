// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Values/PhoneNumber.h"

namespace vt::cloud {

// Filters the text in one pass, so "+12 (3)-4" becomes "+1234", while a letter or a misplaced plus
// gives an empty result.
std::string normalizedPhoneNumber(std::string_view text) {
    std::string digits;
    bool plus = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '+') {
            // Only as the first thing the number shows.
            if (plus || !digits.empty()) return {};
            plus = true;
        } else if (c != ' ' && c != '-' && c != '.' && c != '/' && c != '(' && c != ')') {
            return {};
        }
    }
    // A lone "+" or bare punctuation gets this far without a digit.
    if (digits.empty()) return {};
    return plus ? "+" + digits : digits;
}

}  // namespace vt::cloud
