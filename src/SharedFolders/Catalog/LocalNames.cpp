// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/LocalNames.h"

#include "Platform/Text/UTF8Prefix.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"

namespace vt {

namespace {

// Turns names chosen elsewhere into local directory names. sanitizedLocalName() handles one
// component by replacing the characters listed here, trimming, cutting and falling back;
// nestedDirectoryName() applies it to each component below a root, and withSuffix() lengthens a
// name within the same byte limit.
bool isUnsafe(char c) {
    switch (c) {
        case '/': case ':': case '\\': case '?': case '%': case '*': case '|': case '"': case '<': case '>':
            return true;
        default:
            return false;
    }
}

bool onlyDots(std::string_view s) { return s.find_first_not_of('.') == std::string_view::npos; }

}  // namespace

std::string LocalNames::sanitizedLocalName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (isUnsafe(c)) c = '-';
    out = platform::trimmingWhitespaceAndNewlines(out);
    // The cut may leave white space at the end again.
    if (out.size() > maxComponentBytes) out = platform::trimmingWhitespaceAndNewlines(platform::utf8Prefix(out, maxComponentBytes));
    // Tested last, because trimming can produce a reserved name: " index.json " only matches once
    // its spaces are gone.
    if (out.empty() || onlyDots(out) || out == SharedFolderRoots::catalogFileName ||
        out == SharedFolderRoots::badCatalogFileName || out == SharedFolderRoots::incomingName)
        return fallbackName;
    return out;
}

std::string LocalNames::withSuffix(std::string_view name, std::string_view suffix) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string last(name.substr(start));
    // A two-byte suffix leaves 253 bytes for the last component; the parts before the slash stay
    // as they are.
    const std::size_t room = suffix.size() < maxComponentBytes ? maxComponentBytes - suffix.size() : 0;
    last.resize(platform::utf8Prefix(last, room).size());
    return std::string(name.substr(0, start)) + last + std::string(suffix);
}

// With a root at /Photos/Trips stored as "Trips", the folder /Photos/Trips/a:b becomes
// "Trips/a-b". The root's directoryName is used unchanged.
std::optional<std::string> LocalNames::nestedDirectoryName(std::string_view displayPath, const SharedFolderEntry& root) {
    auto below = VTFolderTree::relativeComponents(VTFolderTree::pathComponents(displayPath),
                                                  VTFolderTree::pathComponents(root.displayPath));
    if (!below || below->empty()) return std::nullopt;
    std::string out = root.directoryName;
    for (const auto& component : *below) {
        out += '/';
        out += sanitizedLocalName(component);
    }
    return out;
}

}  // namespace vt
