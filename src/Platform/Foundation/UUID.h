// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// A UUID; its text is upper-case "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) UUID.
    static UUID random();
    // A name-based UUID: the first 16 bytes of the name's SHA-256 with the version 8 and
    // variant bits set, so the same name always gives the same UUID.
    static UUID named(std::string_view name);
    // Accepts either case; nothing when the text is not a UUID.
    static std::optional<UUID> parse(std::string_view text);
    std::string string() const;           // upper case
    std::string lowercaseString() const;

    bool isNil() const;
    auto operator<=>(const UUID&) const = default;
};

}  // namespace vt

template <>
struct std::hash<vt::UUID> {
    std::size_t operator()(const vt::UUID& u) const noexcept;
};
