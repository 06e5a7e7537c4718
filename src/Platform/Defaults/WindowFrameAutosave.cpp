// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/WindowFrameAutosave.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vt::platform {
namespace {

// Stores a window's frame and its screen's frame as one line of whole numbers in the user
// defaults, and reads them back. Saving and loading build the key with the same function and rely
// on the same order of numbers, x, y, width, height, window first, so the writer and the parser
// have to change together.
void appendWhole(std::string& out, double value) {
    char buffer[32];
    // lround takes halves away from zero: 99.5 is stored as 100 and -0.5 as -1.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(std::lround(value)));
    out.append(buffer, result.ptr);
    out.push_back(' ');
}

// Collects numbers up to the first thing that is not a finite number and keeps those before it, so
// "10 20 abc" gives two. Callers judge the text by how many came back.
std::vector<double> numbers(std::string_view text) {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p == end) break;
        double value = 0;
        // from_chars does not skip leading blanks itself, and it ignores the locale, so the
        // decimal point is always a dot.
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc() || !std::isfinite(value)) break;
        out.push_back(value);
        p = result.ptr;
    }
    return out;
}

}  // namespace

std::string windowFrameDefaultsKey(std::string_view autosaveName) {
    return "NSWindow Frame " + std::string(autosaveName);
}

std::string windowFrameText(const Rect& frame, const Rect& screenFrame) {
    std::string out;
    for (const Rect* r : {&frame, &screenFrame}) {
        appendWhole(out, r->x);
        appendWhole(out, r->y);
        appendWhole(out, r->width);
        appendWhole(out, r->height);
    }
    return out;
}

std::optional<SavedWindowFrame> parseWindowFrameText(std::string_view text) {
    const std::vector<double> v = numbers(text);
    if (v.size() < 4 || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    SavedWindowFrame saved{Rect{v[0], v[1], v[2], v[3]}, std::nullopt};
    // An incomplete or empty screen rectangle costs only the screen, not the window's frame. "100
    // 50 800 600 0 0 1920 1080 " gives both; with the last number missing, seven remain and
    // screenFrame stays unset.
    if (v.size() >= 8 && v[6] > 0 && v[7] > 0) saved.screenFrame = Rect{v[4], v[5], v[6], v[7]};
    return saved;
}

std::optional<SavedWindowFrame> savedWindowFrame(const UserDefaults& defaults, std::string_view autosaveName) {
    if (autosaveName.empty()) return std::nullopt;
    const auto text = defaults.string(windowFrameDefaultsKey(autosaveName));
    return text ? parseWindowFrameText(*text) : std::nullopt;
}

void saveWindowFrame(UserDefaults& defaults, std::string_view autosaveName, const Rect& frame,
                     const Rect& screenFrame) {
    if (autosaveName.empty()) return;
    defaults.set(windowFrameDefaultsKey(autosaveName), windowFrameText(frame, screenFrame));
}

}  // namespace vt::platform
