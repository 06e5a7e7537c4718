// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Palette/FeedbackGeometryText.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vt {

namespace {

// Writes rectangles and points as brace text and reads them back. Writing passes each coordinate
// through number(), which ignores the locale and turns a non-finite value into 0. Reading collects
// the plain numbers in order with numbers() and skips the punctuation between them, so finite
// coordinates written here come back equal.
std::string number(double value) {
    if (!std::isfinite(value)) value = 0;
    if (value == 0) value = 0;  // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

// Up to `wanted` numbers in reading order; a sign belongs to the number right after it.
std::vector<double> numbers(std::string_view text, std::size_t wanted) {
    std::vector<double> found;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && found.size() < wanted) {
        // A sign or a point starts a number only when another character follows it; at the very
        // end of the text it is skipped.
        const bool starts = (*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+' || *p == '.') && p + 1 < end);
        if (!starts) {
            ++p;
            continue;
        }
        // from_chars takes a leading minus but no plus, so the plus is stepped over first.
        const char* from = *p == '+' ? p + 1 : p;
        double value = 0;
        const auto result = std::from_chars(from, end, value);
        if (result.ec == std::errc() && std::isfinite(value)) {
            found.push_back(value);
            p = result.ptr;
        } else {
            // Moving on by one character keeps the loop advancing after a lone sign: "- 5" reads
            // as 5.
            ++p;
        }
    }
    return found;
}

}  // namespace

std::string rectText(const platform::Rect& rect) {
    return "{{" + number(rect.x) + ", " + number(rect.y) + "}, {" + number(rect.width) + ", " +
           number(rect.height) + "}}";
}

std::string pointText(const platform::Point& point) {
    return "{" + number(point.x) + ", " + number(point.y) + "}";
}

platform::Rect rectFromText(std::string_view text) {
    const std::vector<double> n = numbers(text, 4);
    if (n.size() < 4) return {};
    return {n[0], n[1], n[2], n[3]};
}

platform::Point pointFromText(std::string_view text) {
    const std::vector<double> n = numbers(text, 2);
    if (n.size() < 2) return {};
    return {n[0], n[1]};
}

}  // namespace vt
