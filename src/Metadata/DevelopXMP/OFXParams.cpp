// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/OFXParams.h"

#include "Metadata/Text/CLocaleNumbers.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Text/PercentDecoding.h"

#include <cmath>

namespace vt {

// Turns text such as "name=1,abc;other=2" into a map from each name to its list of numbers and
// strings. The text is cut at its separators first and the pieces are percent-decoded afterwards,
// so an escaped separator stays inside its name or value. Whether a value is a number is decided
// on the raw piece: "%31" stays a string.
std::string ofxPercentDecoded(std::string_view text) {
    return decodeUTF8Lossy(platform::percentDecoded(text));
}

bool ofxTextLooksNumeric(std::string_view text) {
    if (text.empty()) return false;
    // Characters outside ASCII can never start a number the C locale reads, so the test for
    // numeric characters reduces to the decimal digits.
    char first = text.front();
    bool plausible = (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
    if (!plausible) return false;
    auto number = parseCDouble(text);
    // A number that is not finite is refused, so its text is kept as a string.
    return number && std::isfinite(*number);
}

OFXParams ofxParamsFromString(std::string_view text) {
    OFXParams params;
    while (!text.empty()) {
        auto end = text.find(';');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (entry.empty()) continue;

        auto equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name = ofxPercentDecoded(entry.substr(0, equals));
        if (name.empty()) continue;

        std::vector<OFXParamValue> values;
        std::string_view rest = entry.substr(equals + 1);
        while (true) {
            auto comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            if (ofxTextLooksNumeric(piece)) {
                // The dereference relies on the test above having parsed this same piece.
                values.emplace_back(*parseCDouble(piece));
            } else {
                values.emplace_back(ofxPercentDecoded(piece));
            }
            // Tested after the piece is stored, so "a=" gives one empty string and "a=1,,b" gives
            // three values.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // When a name is repeated, the last entry replaces the earlier values.
        params.insert_or_assign(std::move(name), std::move(values));
    }
    return params;
}

}  // namespace vt
