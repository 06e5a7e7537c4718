// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/UUID.h"

#include "Platform/Foundation/SHA256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace vt {

namespace {

// Makes, parses and prints 16-byte UUIDs. Random ones draw on the kernel's generator with a
// per-thread fallback, named ones on a SHA-256 of the name; both then overwrite the version and
// variant bits, which leaves 122 bits free. Parsing checks length, dashes and digits but not the
// version. The hash specialisation lets UUIDs serve as keys in unordered containers.
void fillRandom(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::getrandom(out + filled, size - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // Bytes already obtained stay in place and the fallback fills only the rest; an
            // interrupted call is retried instead.
            break;
        }
    }
    if (filled == size) return;
    // Without the kernel call (old kernels, seccomp filters) a per-thread generator seeded
    // from random_device is still unpredictable enough for identifiers.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    for (std::size_t i = filled; i < size; ++i) out[i] = static_cast<std::uint8_t>(generator());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const UUID& uuid, const char* digits) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[uuid.bytes[i] >> 4];
        text += digits[uuid.bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

UUID UUID::random() {
    UUID uuid;
    fillRandom(uuid.bytes.data(), uuid.bytes.size());
    // Only the high nibble is replaced: 0xAB becomes 0x4B.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10, so 0xFF turns into 0xBF.
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

UUID UUID::named(std::string_view name) {
    const platform::Digest256 digest = platform::SHA256::hash(name);
    UUID uuid;
    std::copy_n(digest.begin(), uuid.bytes.size(), uuid.bytes.begin());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x80);  // version 8
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // Reading i + 1 stays in bounds: the length is 36 and each group between dashes has an
        // even number of digits, so a pair never straddles a dash or the end.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

std::string UUID::string() const { return format(*this, "0123456789ABCDEF"); }

std::string UUID::lowercaseString() const { return format(*this, "0123456789abcdef"); }

// A default-constructed UUID is nil, since its bytes are zero-initialised.
bool UUID::isNil() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace vt

std::size_t std::hash<vt::UUID>::operator()(const vt::UUID& u) const noexcept {
    std::uint64_t high = 0, low = 0;
    // Copied rather than cast, because the byte array has no 8-byte alignment guarantee. The
    // halves follow the host's byte order, so the hash is not a portable value.
    std::memcpy(&high, u.bytes.data(), 8);
    std::memcpy(&low, u.bytes.data() + 8, 8);
    return static_cast<std::size_t>(high ^ (low + 0x9E3779B97F4A7C15ULL + (high << 6) + (high >> 2)));
}
