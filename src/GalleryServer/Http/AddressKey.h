// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vt::gallery::http {

// A client address, IPv4 as mapped IPv6, so that both kinds count alike.
struct AddressKey {
    std::array<unsigned char, 16> bytes{};
    bool operator==(const AddressKey&) const = default;

    // As the kernel reported it.
    static AddressKey of(const sockaddr_storage& address);
    // From its text ("203.0.113.7", "2001:db8::1"); nothing for anything else.
    static std::optional<AddressKey> parse(std::string_view text);

    struct Hash {
        std::size_t operator()(const AddressKey& key) const noexcept;
    };
};

}  // namespace vt::gallery::http
