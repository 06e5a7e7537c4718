// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/PushBack/PushedSidecarFields.h"

#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>
#include <charconv>

namespace vt {

namespace {

// Takes the rating, label and modify date out of a sidecar text and stores them in a record along
// with the text. write() reads the date and label itself and gets the number from rating(), which
// passes the attribute to parseRating. A date, label or device that is absent is removed from the
// record, while an absent or unreadable rating leaves the old one standing.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// For example, " +7 " is trimmed, loses its sign, reads as 7 and is clamped to 5; "-3" gives 0;
// "4.5" and a lone "+" give nothing.
std::optional<std::int64_t> parseRating(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only from here on: from_chars accepts a minus sign itself, so "+-3" would otherwise
    // pass as a number.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the 64-bit range still name a rating above 5.
    if (error == std::errc::result_out_of_range) return negative ? 0 : 5;
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return std::clamp<std::int64_t>(negative ? -value : value, 0, 5);
}

}  // namespace

std::optional<std::int64_t> PushedSidecarFields::rating(std::string_view text) {
    const auto value = VTXMPDocument(std::string(text)).attributeValue("xmp:Rating");
    if (!value) return std::nullopt;
    return parseRating(*value);
}

void PushedSidecarFields::write(cloud::Record& record, const std::string& text, const std::optional<std::string>& deviceID) {
    namespace F = VTSchema::AssetField;
    const VTXMPDocument document(text);
    record.set(F::xmpContent, text);
    if (auto date = document.modifyDate()) record.set(F::xmpModifiedAt, *date);
    else record.remove(F::xmpModifiedAt);
    if (deviceID) record.set(F::xmpWriterDevice, *deviceID);
    else record.remove(F::xmpWriterDevice);
    if (auto value = rating(text)) record.set(F::rating, *value);
    if (auto label = document.attributeValue("xmp:Label")) record.set(F::label, *label);
    else record.remove(F::label);
}

}  // namespace vt
