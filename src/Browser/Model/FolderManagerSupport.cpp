// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/FolderManagerSupport.h"

#include "Browser/Items/PathText.h"
#include "Platform/Dispatch/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace vt::folder_manager_detail {

void printLine(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

std::string nameOrNil(const std::optional<std::filesystem::path>& url) {
    return url ? lastPathComponent(*url) : std::string("nil");
}

double absoluteTime() {
    const auto uptime = platform::Clock::current().uptime().time_since_epoch();
    return std::chrono::duration<double>(uptime).count();
}

std::string millisecondsText(double seconds) {
    return std::to_string(std::llround(seconds * 1000.0));
}

namespace {

// The function named in one line of backtrace_symbols ("file(symbol+0x1c) [0x…]"),
// demangled and without its argument list, at most 80 characters. Functions that the
// executable does not export have no name there: they are given as the file's name and the
// offset ("vantrel(+0x1c2f0)"), which addr2line turns into a name.
std::string functionName(const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t plus = open == std::string::npos ? std::string::npos : line.find_first_of("+)", open);
    if (plus != std::string::npos && plus > open + 1) {
        const std::string mangled = line.substr(open + 1, plus - open - 1);
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
        std::string name = status == 0 && demangled ? std::string(demangled.get()) : mangled;
        if (const std::size_t args = name.find('('); args != std::string::npos && args > 0) name.resize(args);
        return name.substr(0, 80);
    }
    std::string location = line.substr(0, line.find(" ["));
    if (const std::size_t slash = location.rfind('/', location.find('(')); slash != std::string::npos)
        location.erase(0, slash + 1);
    return location.substr(0, 80);
}

}  // namespace

__attribute__((noinline)) std::string callerNames(int count) {
    constexpr int maxFrames = 16;
    void* frames[maxFrames];
    const int depth = ::backtrace(frames, maxFrames);
    std::unique_ptr<char*, decltype(&std::free)> lines(::backtrace_symbols(frames, depth), &std::free);
    std::string text;
    if (!lines) return text;
    // Frame 0 is this function, frame 1 the function that asks for its callers.
    for (int i = 2, taken = 0; i < depth && taken < count; ++i, ++taken) {
        if (!text.empty()) text += " ← ";
        text += functionName(lines.get()[i]);
    }
    return text;
}

}  // namespace vt::folder_manager_detail
