// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/LocalNames.h"

#include "Platform/Text/UTF8Prefix.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"

namespace vt {

namespace {

bool isUnsafe(char c) {
    switch (c) {
        case '/': case ':': case '\\': case '?': case '%': case '*': case '|': case '"': case '<': case '>':
            return true;
        default:
            return false;
    }
}

// White space and line breaks as the trim sees them: ASCII ones and the common Unicode
// spaces and separators (no-break space, the U+2000 block, line and paragraph separators,
// ideographic space).
std::size_t spaceLengthAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) == 0xa0 || static_cast<unsigned char>(s[i + 1]) == 0x85))
        return 2;
    if (c == 0xe2 && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if (b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
        if (b1 == 0x81 && b2 == 0x9f) return 3;
    }
    if (c == 0xe3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    return 0;
}

// The start of the trailing white space (a run of whole characters ending at the end).
std::size_t trailingSpaceStart(std::string_view s) {
    std::size_t end = s.size();
    for (;;) {
        bool found = false;
        for (std::size_t len : {1u, 2u, 3u}) {
            if (end < len) continue;
            if (spaceLengthAt(s, end - len) == len) {
                end -= len;
                found = true;
                break;
            }
        }
        if (!found) return end;
    }
}

bool onlyDots(std::string_view s) { return s.find_first_not_of('.') == std::string_view::npos; }

}  // namespace

std::string LocalNames::trimmed(std::string_view name) {
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t len = spaceLengthAt(name, start);
        if (len == 0) break;
        start += len;
    }
    name.remove_prefix(start);
    return std::string(name.substr(0, trailingSpaceStart(name)));
}

std::string LocalNames::sanitizedLocalName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (isUnsafe(c)) c = '-';
    out = trimmed(out);
    if (out.size() > maxComponentBytes) {
        out.resize(platform::utf8Prefix(out, maxComponentBytes).size());
        out.resize(trailingSpaceStart(out));
    }
    if (out.empty() || onlyDots(out) || out == SharedFolderRoots::catalogFileName ||
        out == SharedFolderRoots::badCatalogFileName || out == SharedFolderRoots::incomingName)
        return fallbackName;
    return out;
}

std::string LocalNames::withSuffix(std::string_view name, std::string_view suffix) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string last(name.substr(start));
    const std::size_t room = suffix.size() < maxComponentBytes ? maxComponentBytes - suffix.size() : 0;
    last.resize(platform::utf8Prefix(last, room).size());
    return std::string(name.substr(0, start)) + last + std::string(suffix);
}

std::optional<std::string> LocalNames::nestedDirectoryName(std::string_view displayPath, const SharedFolderEntry& root) {
    auto below = VTFolderTree::relativeComponents(VTFolderTree::pathComponents(displayPath),
                                                  VTFolderTree::pathComponents(root.displayPath));
    if (!below || below->empty()) return std::nullopt;
    std::string out = root.directoryName;
    for (const auto& component : *below) out += "/" + sanitizedLocalName(component);
    return out;
}

}  // namespace vt
