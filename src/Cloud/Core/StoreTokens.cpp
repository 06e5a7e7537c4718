// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/StoreTokens.h"

#include "Platform/Foundation/UUID.h"

#include <cctype>
#include <charconv>
#include <string_view>

namespace vt::cloud {

namespace {

// Makes the short texts a store gives its callers and reads them back. pair and parsePair are each
// other's reverse for two-number tokens, and shareTokenOf takes from a URL the token that
// newShareToken made. The parsers refuse a text that does not match as a whole, so "12x" is no
// number here.
bool parseInt(std::string_view text, std::int64_t& out) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::string StoreTokens::newChangeTag() { return UUID::random().lowercaseString().substr(0, 13); }

std::string StoreTokens::pair(char prefix, std::int64_t a, std::int64_t b) {
    return std::string(1, prefix) + std::to_string(a) + ":" + std::to_string(b);
}

bool StoreTokens::parsePair(const std::string& token, char prefix, std::int64_t& a, std::int64_t& b) {
    // The shortest token has four characters, such as "z1:2".
    if (token.size() < 4 || token[0] != prefix) return false;
    auto colon = token.find(':');
    if (colon == std::string::npos) return false;
    // The first number may already be in a when the second fails, so a and b count only after
    // true.
    return parseInt(std::string_view(token).substr(1, colon - 1), a) && parseInt(std::string_view(token).substr(colon + 1), b);
}

std::string StoreTokens::newShareToken() {
    std::string text = UUID::random().lowercaseString();
    std::erase(text, '-');
    return text;
}

std::optional<std::string> StoreTokens::shareTokenOf(const std::string& url) {
    std::string bare = url.substr(0, url.find('#'));
    const std::string prefix = shareURLPrefix;
    // 32 is a UUID's 36 characters less its four hyphens, as newShareToken leaves it.
    if (bare.size() != prefix.size() + 32 || bare.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string token = bare.substr(prefix.size());
    for (char& c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return token;
}

}  // namespace vt::cloud
