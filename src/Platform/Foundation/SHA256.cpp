// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/SHA256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vt::platform {

// Computes SHA-256 digests through OpenSSL's EVP interface, in pieces or in one call. Each hasher
// owns one digest context, initialised in the constructor and again after every finish, so a new
// message can start at once. The one-call hash bypasses that context and uses a fetched algorithm,
// while the file variant feeds a local hasher chunk by chunk. Both hex forms end in toHex.
struct SHA256::Impl {
    struct ContextDeleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx{EVP_MD_CTX_new()};

    void reset() {
        // Allocation or initialisation only fails when the process is out of memory.
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
    }
};

SHA256::SHA256() : impl_(std::make_unique<Impl>()) { impl_->reset(); }

SHA256::~SHA256() = default;

void SHA256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void SHA256::update(const void* data, std::size_t size) {
    // An empty view may carry a null data pointer, so zero-length input never reaches OpenSSL.
    if (size > 0) EVP_DigestUpdate(impl_->ctx.get(), data, size);
}

Digest256 SHA256::finish() {
    Digest256 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx.get(), digest.data(), &length);
    impl_->reset();  // ready for a new message
    return digest;
}

Digest256 SHA256::hash(std::string_view bytes) {
    // One fetch for the process: OpenSSL 3 looks the algorithm up again on every init
    // otherwise, which costs more than hashing a file path.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    Digest256 digest{};
    unsigned int length = 0;
    if (!algorithm || EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, algorithm, nullptr) != 1)
        std::abort();  // only without memory
    return digest;
}

std::string SHA256::hexHash(std::string_view bytes) {
    const Digest256 digest = hash(bytes);
    return toHex(digest.data(), digest.size());
}

Result<std::string> SHA256::hexHashOfFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program that another thread starts
    // while the file is being read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno(errno, "Could not open " + path.string());
    SHA256 hasher;
    std::uint64_t remaining = maxBytes;
    char buffer[64 * 1024];
    while (remaining > 0) {
        // With maxBytes at 100000 the first read asks for 65536 bytes and, if that is filled, the
        // second for 34464.
        const std::size_t want = remaining < sizeof buffer ? static_cast<std::size_t>(remaining) : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            return Error::fromErrno(err, "Could not read " + path.string());
        }
        // A file shorter than the limit is no error; the digest covers what was read.
        if (n == 0) break;
        hasher.update(buffer, static_cast<std::size_t>(n));
        remaining -= static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    const Digest256 digest = hasher.finish();
    return toHex(digest.data(), digest.size());
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so the byte 0xAF becomes "af".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace vt::platform
