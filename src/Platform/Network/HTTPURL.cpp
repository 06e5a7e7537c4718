// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Network/HTTPURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <arpa/inet.h>

namespace vt::platform {

namespace {

// Splits an address with curl's URL parser and keeps only its scheme and host. parse screens the
// text, lets curl take it apart, copies the pieces out through part and accepts http and https
// alone. isLoopback then judges the host by its text, without a name lookup.
struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string result(text);
    // curl allocated the text, so it is copied first and then given back with curl_free.
    curl_free(text);
    return result;
}

std::string lowercasedPart(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::optional<HTTPURL> HTTPURL::parse(std::string_view text) {
    // This also refuses zero bytes, so the C string passed to curl below cannot end early.
    if (text.empty() || std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string copy(text);
    // No default scheme: "example.com/x" is not an address here.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    HTTPURL result{lowercasedPart(*scheme), *host};
    if (result.scheme != "http" && result.scheme != "https") return std::nullopt;
    return result;
}

bool HTTPURL::isLoopback() const {
    const std::string name = lowercasedPart(host);
    if (name == "localhost" || name == "[::1]") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

}  // namespace vt::platform
