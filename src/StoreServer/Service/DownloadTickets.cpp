// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/DownloadTickets.h"

#include "Platform/Foundation/SHA256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <vector>

namespace vt::storeserver {

namespace {

// Makes and checks download tickets that carry their own state. make joins the fields with dots
// and appends the hex HMAC of that body; check cuts the text at its last dot, signs the body
// again, and parses the fields only once the two signatures agree. The helpers below then take the
// body apart strictly, so a missing, extra or malformed field means no ticket.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find(separator, start)) != std::string::npos; start = dot + 1)
        parts.push_back(text.substr(start, dot - start));
    parts.push_back(text.substr(start));
    return parts;
}

template <class T>
bool number(const std::string& text, T& out) {
    // from_chars stops at the first character that doesn't fit, so the end must be reached too:
    // "12x" fails, as do an empty text and a value too large for T.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string DownloadTickets::signature(const std::string& body) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()), reinterpret_cast<const unsigned char*>(body.data()),
         body.size(), mac, &length);
    return platform::toHex(mac, length);
}

std::string DownloadTickets::make(const Ticket& ticket) const {
    // Neither the device ID nor the hash may contain a dot: check wants exactly six parts and
    // would refuse the ticket.
    std::string body = "v1." + ticket.deviceID + "." + (ticket.environment == cloud::Environment::production ? "p" : "d") + "." +
                       ticket.contentHash + "." + std::to_string(ticket.size) + "." + std::to_string(ticket.expires);
    return body + "." + signature(body);
}

std::optional<DownloadTickets::Ticket> DownloadTickets::check(const std::string& text, std::chrono::system_clock::time_point now) const {
    auto dot = text.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string body = text.substr(0, dot);
    const std::string mac = text.substr(dot + 1);
    const std::string expected = signature(body);
    // CRYPTO_memcmp needs equal lengths, hence the size test first; its time doesn't tell how many
    // leading characters matched.
    if (mac.size() != expected.size() || CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) != 0) return std::nullopt;
    auto parts = split(body, '.');
    if (parts.size() != 6 || parts[0] != "v1" || (parts[2] != "p" && parts[2] != "d")) return std::nullopt;
    Ticket ticket;
    ticket.deviceID = parts[1];
    ticket.environment = parts[2] == "p" ? cloud::Environment::production : cloud::Environment::development;
    ticket.contentHash = parts[3];
    if (!number(parts[4], ticket.size) || !number(parts[5], ticket.expires)) return std::nullopt;
    // The last second still counts: with expires 100, a `now` of 100.9 is cut to 100 and passes,
    // 101 is refused.
    if (ticket.expires < std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) return std::nullopt;
    return ticket;
}

}  // namespace vt::storeserver
