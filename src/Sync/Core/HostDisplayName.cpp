// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/HostDisplayName.h"

#include <unistd.h>

#include <fstream>
#include <string_view>

namespace vt {

namespace {

// The value of an environment-style assignment: quotes removed, backslash escapes inside
// double quotes undone.
std::string unquoted(std::string_view value) {
    // Trailing blanks go first, because the quote test below looks at the very last character; the
    // carriage return covers files with CRLF line ends.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
    // The size check keeps a lone quote character from serving as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'') return std::string(value);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Skips the backslash and keeps the character after it, so a\"b becomes a"b; a
            // backslash at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

}  // namespace

std::string hostDisplayName(const std::filesystem::path& machineInfo) {
    // A file that cannot be opened yields no lines, so control falls through to the host name.
    std::ifstream in(machineInfo);
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (line.rfind(key, 0) != 0) continue;
        std::string pretty = unquoted(std::string_view(line).substr(key.size()));
        // An empty value does not end the search; a later assignment may still supply a name.
        if (!pretty.empty()) return pretty;
    }
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
    // cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace vt
