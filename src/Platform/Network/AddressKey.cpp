// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Network/AddressKey.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>

namespace vt::platform {

namespace {

// Turns socket addresses and address text into one 16-byte key, so that an IPv4 client and its
// mapped IPv6 form compare equal. Both ways in, of and parse, build IPv4 keys through mappedV4;
// holder and text test for this prefix to tell the two kinds apart.
constexpr std::array<unsigned char, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMappedV4(const AddressKey& key) { return std::equal(mappedPrefix.begin(), mappedPrefix.end(), key.bytes.begin()); }

AddressKey mappedV4(const in_addr& v4) {
    AddressKey key;
    key.bytes[10] = key.bytes[11] = 0xff;
    std::memcpy(key.bytes.data() + 12, &v4, 4);
    return key;
}

}  // namespace

AddressKey AddressKey::of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return mappedV4(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    AddressKey key;
    if (address.ss_family == AF_INET6) std::memcpy(key.bytes.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    return key;
}

std::optional<AddressKey> AddressKey::parse(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string terminated(text);
    in_addr v4{};
    if (::inet_pton(AF_INET, terminated.c_str(), &v4) == 1) return mappedV4(v4);
    AddressKey key;
    if (::inet_pton(AF_INET6, terminated.c_str(), key.bytes.data()) == 1) return key;
    return std::nullopt;
}

AddressKey AddressKey::holder() const {
    if (isMappedV4(*this)) return *this;
    AddressKey prefix = *this;
    // Bytes 0 to 7 are the /64 prefix and stay: 2001:db8::1 and 2001:db8::2 both become
    // 2001:db8::.
    std::fill(prefix.bytes.begin() + 8, prefix.bytes.end(), 0);
    return prefix;
}

std::string AddressKey::text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (isMappedV4(*this))
        ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

std::size_t AddressKey::Hash::operator()(const AddressKey& key) const noexcept {
    std::uint64_t high, low;
    std::memcpy(&high, key.bytes.data(), 8);
    std::memcpy(&low, key.bytes.data() + 8, 8);
    // The product is taken before the XOR. For IPv4 keys high is 0, so low alone decides the hash.
    return std::hash<std::uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ low);
}

}  // namespace vt::platform
