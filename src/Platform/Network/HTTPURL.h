// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// The parts of an absolute http or https address that decide where a request goes.
struct HTTPURL {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // as written, an IPv6 address with its brackets

    // Nothing unless the text is a well-formed http(s) address with a host (no spaces, no
    // control characters).
    static std::optional<HTTPURL> parse(std::string_view text);

    // localhost, 127.0.0.0/8 or [::1]: traffic that never leaves the machine.
    bool isLoopback() const;
};

}  // namespace vt::platform
