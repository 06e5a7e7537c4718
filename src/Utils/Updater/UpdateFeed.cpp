// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Updater/UpdateFeed.h"

#include "Platform/Foundation/JSON.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace vt {

namespace {

// Reads the update feed's JSON text into an UpdateFeed and decides which of two dotted versions is
// newer. Parsing gives up on invalid JSON or a missing version, while the other fields fall back
// to empty text. Comparison first splits both strings into numbers here, then walks the two lists
// side by side. Nothing is kept between calls.
std::vector<std::uint64_t> versionComponents(std::string_view text) {
    std::vector<std::uint64_t> components;
    while (!text.empty()) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t number = 0;
        // A number too large for 64 bits also leaves 0, as from_chars does not touch its target on
        // failure.
        std::from_chars(part.data(), part.data() + part.size(), number);  // no digits: 0
        components.push_back(number);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return components;
}

}  // namespace

Result<UpdateFeed> parseUpdateFeed(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    if (!parsed) return Error{0, "the feed is not valid JSON"};
    const Value& root = parsed.value();
    const Value* version = root.find("version");
    // A version that is not a string, or is empty, counts as missing.
    if (!version || !version->asString() || version->asString()->empty())
        return Error{0, "the feed names no version"};
    UpdateFeed feed;
    feed.version = *version->asString();
    if (const Value* url = root.find("url")) feed.url = url->stringOr("");
    if (const Value* sha = root.find("sha256")) feed.sha256 = sha->stringOr("");
    return feed;
}

int compareVersions(std::string_view a, std::string_view b) {
    const auto left = versionComponents(a);
    const auto right = versionComponents(b);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t l = i < left.size() ? left[i] : 0;
        const std::uint64_t r = i < right.size() ? right[i] : 0;
        // The first difference decides: "2.0" beats "1.9.9" at 2 against 1.
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

}  // namespace vt
