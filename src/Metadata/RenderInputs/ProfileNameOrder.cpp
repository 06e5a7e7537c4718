// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/RenderInputs/ProfileNameOrder.h"

namespace vt {

namespace {

// Compares two names in step, one character or one digit run at a time, and stops at the first
// difference. Only ASCII digits and letters get special treatment; other bytes compare by value.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A digit run without its leading zeros.
std::string_view digitRun(std::string_view text, std::size_t& i) {
    while (i < text.size() && text[i] == '0') ++i;
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return text.substr(start, i - start);
}

}  // namespace

int compareProfileNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::string_view x = digitRun(a, i);
            const std::string_view y = digitRun(b, j);
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no length can overflow: "2" against "10" is 1 digit against 2, giving -1.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            continue;
        }
        // Unsigned, so that bytes above 127 sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(folded(a[i]));
        const auto y = static_cast<unsigned char>(folded(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is a prefix of the other: the shorter comes first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace vt
