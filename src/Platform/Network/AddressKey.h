// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// A client address, IPv4 as mapped IPv6, so that both kinds count alike (a server's count of
// connections or requests per address keys on it).
struct AddressKey {
    std::array<unsigned char, 16> bytes{};
    bool operator==(const AddressKey&) const = default;

    // As the kernel reported it.
    static AddressKey of(const sockaddr_storage& address);
    // From its text ("203.0.113.7", "2001:db8::1"); nothing for anything else.
    static std::optional<AddressKey> parse(std::string_view text);

    // What one party holds: an IPv4 address whole, of an IPv6 one its /64 (a subscriber is
    // given at least that many, so counting single addresses would let one count as billions).
    AddressKey holder() const;
    // "203.0.113.7", "2001:db8::"
    std::string text() const;

    struct Hash {
        std::size_t operator()(const AddressKey& key) const noexcept;
    };
};

}  // namespace vt::platform
