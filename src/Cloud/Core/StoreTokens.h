// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::cloud {

// The opaque texts a store hands out and reads back: record change tags, query cursors and
// change tokens ("<prefix><a>:<b>"), and share invitation URLs. Both store back ends use
// them, so a token means the same to either.
struct StoreTokens {
    static constexpr const char* shareURLPrefix = "vantrel-share://s/";

    // A fresh record or share change tag.
    static std::string newChangeTag();
    // "<prefix><a>:<b>".
    static std::string pair(char prefix, std::int64_t a, std::int64_t b);
    // False unless the whole text is "<prefix><a>:<b>" with two decimal numbers.
    static bool parsePair(const std::string& token, char prefix, std::int64_t& a, std::int64_t& b);

    // 128 bits from the system's secure random source: the URL is the invitation's secret.
    static std::string newShareToken();
    // The token of an invitation URL, lower-cased; a fragment ("#~development") is no part of it.
    static std::optional<std::string> shareTokenOf(const std::string& url);
};

}  // namespace vt::cloud
