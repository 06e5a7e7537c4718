// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/DroppedURL.h"

#include "Platform/Text/PercentDecoding.h"
#include "Platform/Workspace/Workspace.h"

namespace vt {

namespace {

// Splits dropped text into scheme and decoded path without rejecting odd characters.
// fromDroppedText picks between reading the text as a URL and as a plain path, parse does the
// splitting, and normalised turns foreign schemes into file URLs.
bool isSchemeStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSchemeChar(char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "file:/a" gives "file", while "/a:b" and "1x:y" give none because the first character must be a
// letter.
std::optional<std::string> schemeOf(std::string_view text) {
    if (text.empty() || !isSchemeStart(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == ':') return std::string(text.substr(0, i));
        if (!isSchemeChar(text[i])) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DroppedURL> DroppedURL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    DroppedURL url;
    url.absoluteString = std::string(text);
    std::string_view rest = text;
    url.scheme = schemeOf(text);
    if (url.scheme) rest.remove_prefix(url.scheme->size() + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t authorityEnd = rest.find_first_of("/?#");
        rest.remove_prefix(authorityEnd == std::string_view::npos ? rest.size() : authorityEnd);
    }
    const std::size_t pathEnd = rest.find_first_of("?#");
    url.path = platform::percentDecoded(rest.substr(0, pathEnd));
    return url;
}

DroppedURL DroppedURL::fileURL(const std::filesystem::path& path) {
    return DroppedURL{std::string("file"), path, platform::Workspace::fileURL(path)};
}

std::optional<DroppedURL> DroppedURL::fromDroppedText(std::string_view text) {
    if (text.substr(0, 7) == "file://") return parse(text);
    // Taken literally, so "%", "?" and "#" stay part of the file name.
    if (!text.empty() && text.front() == '/') return fileURL(std::filesystem::path(std::string(text)));
    return parse(text);
}

DroppedURL DroppedURL::normalised() const {
    // The comparison is case-sensitive, so "FILE" is rebuilt too.
    if (!scheme || *scheme == "file") return *this;
    return fileURL(path);
}

}  // namespace vt
