// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/OFXParamsString.h"

#include <charconv>
#include <cmath>

namespace vt {

namespace {

// Turns a map of parameters into one line of text in which the separators ";", "=" and "," keep
// their meaning. Names and texts pass through the percent-encoder, so a separator inside them
// cannot split an entry, while numbers are formatted directly. A text that would pass for a number
// is altered further, since the output carries no type mark.
constexpr char hexDigits[] = "0123456789ABCDEF";

void appendEncodedByte(std::string& out, unsigned char byte) {
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

// 400 characters hold the longest finite double in fixed notation: a sign, 309 digits, the point
// and four decimals.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    // The four decimals guarantee a point, which stops the stripping before integer zeros:
    // "100.0000" ends as "100".
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
    out += text == "-0" ? std::string_view("0") : text;
}

void appendText(std::string& out, const std::string& value) {
    std::string encoded = ofxPercentEncoded(value);
    if (ofxTextLooksNumeric(encoded)) {
        // Encoding the first byte keeps the value a text when it is read back.
        appendEncodedByte(out, static_cast<unsigned char>(encoded.front()));
        out.append(encoded, 1);
    } else {
        out += encoded;
    }
}

}  // namespace

std::string ofxPercentEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and pass the control-byte test
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '%' || c == ',' || c == ';' || c == '=') {
            appendEncodedByte(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string ofxParamsString(const OFXParams& params) {
    std::string text;
    // The map is ordered by the bytes of the names, which is their plain text order.
    for (const auto& [name, values] : params) {
        if (values.empty()) continue;
        if (!text.empty()) text += ';';
        text += ofxPercentEncoded(name);
        text += '=';
        bool first = true;
        for (const auto& value : values) {
            if (!first) text += ',';
            first = false;
            if (const double* number = std::get_if<double>(&value)) {
                appendNumber(text, *number);
            } else {
                appendText(text, std::get<std::string>(value));
            }
        }
    }
    return text;
}

}  // namespace vt
