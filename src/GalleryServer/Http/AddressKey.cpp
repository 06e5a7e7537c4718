// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/AddressKey.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>

namespace vt::gallery::http {

namespace {

// Turns socket addresses and address text into one 16-byte key for comparing and hashing. An IPv4
// address becomes ten zero bytes, two of ff and its own four bytes, already in network order, so
// both sources give equal keys for the same client.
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
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string terminated(text);
    in_addr v4{};
    if (::inet_pton(AF_INET, terminated.c_str(), &v4) == 1) return mappedV4(v4);
    AddressKey key;
    if (::inet_pton(AF_INET6, terminated.c_str(), key.bytes.data()) == 1) return key;
    return std::nullopt;
}

std::size_t AddressKey::Hash::operator()(const AddressKey& key) const noexcept {
    std::uint64_t high, low;
    std::memcpy(&high, key.bytes.data(), 8);
    std::memcpy(&low, key.bytes.data() + 8, 8);
    // Multiplying spreads the high half before the low half is mixed in; unsigned overflow simply
    // wraps.
    return std::hash<std::uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ low);
}

}  // namespace vt::gallery::http
