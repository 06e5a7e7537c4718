// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Status/CallStackSymbol.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vt {
namespace {

// Turns the calling thread's stack into text lines, and picks the symbol back out of such a line.
// callStackSymbols captures raw addresses, lets glibc describe them and passes each description to
// formatFrame, which rebuilds it as blank-separated pieces. symbolNameFromCallStackLine relies on
// that order: the address, which starts with "0x", stands directly before the name.
constexpr int kMaxFrames = 16;

// UTF-8 aware cut: never leaves half a character behind.
std::string prefix(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < characters; ++count) {
        // One round takes a lead byte and then its continuation bytes (10xxxxxx), so "é" counts as
        // one character although it has two bytes.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

// A readable name: demangled, without the parameter list that would only make it long.
std::string readableSymbol(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : mangled;
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        // Walks back from the last parenthesis to its partner, so nested ones fall inside the cut:
        // "f(void (*)(int))" becomes "f".
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            else if (name[i] == '(' && --depth == 0) {
                if (i > 0) name.erase(i);
                break;
            }
        }
    }
    return name;
}

// glibc writes "module(symbol+0xoffset) [0xaddress]", with an empty symbol when the frame
// has no exported name.
std::string formatFrame(int index, const char* raw, const void* address) {
    const std::string line(raw);
    std::string module = line;
    std::string symbol;
    std::string offset = "0";
    const auto open = line.find('(');
    const auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        module = line.substr(0, open);
        const std::string inside = line.substr(open + 1, close - open - 1);
        const auto plus = inside.rfind('+');
        // Without a plus, npos makes substr take the whole text and the offset stays "0".
        symbol = inside.substr(0, plus);
        if (plus != std::string::npos) offset = inside.substr(plus + 1);
    }
    if (const auto slash = module.rfind('/'); slash != std::string::npos) module.erase(0, slash + 1);
    if (module.empty()) module.push_back('?');
    // For "/usr/lib/libx.so(+0x1a2b) [0x7f00]" the symbol is empty, so the name becomes
    // "libx.so+0x1a2b".
    const std::string name = symbol.empty() ? module + "+" + offset : readableSymbol(symbol);
    std::array<char, 32> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%016zx", reinterpret_cast<std::size_t>(address));
    std::string frame = std::to_string(index);
    for (const std::string& piece : {module, std::string(hex.data()), name, std::string("+"), offset}) {
        frame += ' ';
        frame += piece;
    }
    return frame;
}

}  // namespace

// Must stay noinline: if it were inlined, frame 0 would be the caller, and skipping it would lose
// the line that matters most.
__attribute__((noinline)) std::vector<std::string> callStackSymbols() {
    std::array<void*, kMaxFrames> frames{};
    const int count = ::backtrace(frames.data(), kMaxFrames);
    // backtrace_symbols returns one allocated block that holds the strings too, so a single free
    // of the array releases everything.
    std::unique_ptr<char*, decltype(&std::free)> lines(::backtrace_symbols(frames.data(), count), &std::free);
    std::vector<std::string> result;
    if (!lines) return result;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) result.push_back(formatFrame(i - 1, lines.get()[i], frames[std::size_t(i)]));
    return result;
}

std::string symbolNameFromCallStackLine(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < line.size()) {
        // When no blank is left, find gives npos and min turns it into the line's end, which also
        // ends the loop. Repeated blanks yield no pieces.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].substr(0, 2) != "0x") continue;
        if (i + 1 < pieces.size()) return prefix(pieces[i + 1], 80);
        break;
    }
    return prefix(line, 40);
}

}  // namespace vt
