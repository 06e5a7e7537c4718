// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_method_st BIO_METHOD;

namespace vt::storeserver {

// The server's side of TLS on its TCP addresses: its certificate chain and key, TLS 1.2 and 1.3
// with forward-secret AEAD ciphers only (what HTTP/2 asks of TLS 1.2), and HTTP/2 chosen by
// ALPN, without which gRPC clients refuse the connection. No sessions are kept or resumed, so an
// idle connection costs no TLS state beyond its own.
class TlsContext {
public:
    static Result<std::shared_ptr<TlsContext>> load(const std::filesystem::path& chain, const std::filesystem::path& key);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // The server's side of TLS on a connected, non-blocking socket; nothing when out of memory.
    // Its writes to a client that has gone fail without a SIGPIPE, which would end the process.
    SSL* accept(int fd) const;

private:
    TlsContext(SSL_CTX* context, BIO_METHOD* socketMethod) : context_(context), socketMethod_(socketMethod) {}
    SSL_CTX* context_;
    BIO_METHOD* socketMethod_;
};

}  // namespace vt::storeserver
