// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vt::platform {

using Digest256 = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    Digest256 finish();

    static Digest256 hash(std::string_view bytes);
    // Lower-case hexadecimal, 64 characters.
    static std::string hexHash(std::string_view bytes);
    // Of a file's first `maxBytes` bytes (all of it by default).
    static Result<std::string> hexHashOfFile(const std::filesystem::path& path,
                                             std::uint64_t maxBytes = UINT64_MAX);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string toHex(const std::uint8_t* data, std::size_t size);

}  // namespace vt::platform
