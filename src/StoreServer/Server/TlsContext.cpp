// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace vt::storeserver {

namespace {

// Builds one OpenSSL server context from a certificate chain and key, then makes a TLS object from
// it for each connected socket. The TLS object reaches its socket through a BIO method set up
// here, whose callbacks call send and recv on the descriptor stored as the BIO's data. Nothing
// here closes that descriptor or runs the handshake: both are left to the caller of accept.
// Failures while loading return an Error, mostly with the text of OpenSSL's own error queue.
std::string lastOpenSslError() {
    char text[256] = "unknown error";
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

int selectHttp2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered, unsigned int offeredLength,
                void*) {
    // ALPN puts a length byte before each name, here 2 for "h2". Static, because the chosen
    // pointer leads into this array and is read after the return.
    static const unsigned char http2[] = {2, 'h', '2'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, http2, sizeof http2, offered, offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

int socketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

int socketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    // Marked as a retry, a full socket makes OpenSSL report that it wants to write; unmarked, it
    // would count as a broken connection.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int socketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t got = ::recv(socketOf(bio), data, static_cast<std::size_t>(size), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(got);
}

// OpenSSL flushes the BIO during the handshake and takes anything but success as a failure, though
// nothing is buffered here.
long socketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int socketCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

}  // namespace

Result<std::shared_ptr<TlsContext>> TlsContext::load(const std::filesystem::path& chain, const std::filesystem::path& key) {
    // Errors left on this thread by earlier calls would otherwise be reported as this load's.
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO_METHOD* socketMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "client socket");
    if (!context || !socketMethod) {
        SSL_CTX_free(context);
        BIO_meth_free(socketMethod);
        return Error{ENOMEM, "cannot set up TLS: " + lastOpenSslError()};
    }
    BIO_meth_set_write(socketMethod, socketWrite);
    BIO_meth_set_read(socketMethod, socketRead);
    BIO_meth_set_ctrl(socketMethod, socketControl);
    BIO_meth_set_create(socketMethod, socketCreate);
    // From here the object owns both pointers, so each early return below frees them.
    std::shared_ptr<TlsContext> made(new TlsContext(context, socketMethod));
    if (SSL_CTX_use_certificate_chain_file(context, chain.c_str()) != 1)
        return Error{EINVAL, "cannot use the certificate " + chain.string() + ": " + lastOpenSslError()};
    if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1)
        return Error{EINVAL, "cannot use the key " + key.string() + ": " + lastOpenSslError()};
    if (SSL_CTX_check_private_key(context) != 1)
        return Error{EINVAL, "the key " + key.string() + " does not belong to the certificate " + chain.string()};
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM:ECDHE+CHACHA20") != 1)
        return Error{EINVAL, "cannot set up TLS: " + lastOpenSslError()};
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                     SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_TICKET);
    // Turning tickets off by option still leaves TLS 1.3 sending stateful ones; a count of zero
    // stops those too.
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // Writes of a relay that waits for its client resume from wherever its buffer then is; an
    // idle connection gives its record buffers back.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_alpn_select_cb(context, selectHttp2, nullptr);
    return made;
}

TlsContext::~TlsContext() {
    // An SSL keeps its own reference to the context but its BIO only points at the method, so this
    // object must outlive each connection it made.
    SSL_CTX_free(context_);
    BIO_meth_free(socketMethod_);
}

SSL* TlsContext::accept(int fd) const {
    SSL* tls = SSL_new(context_);
    BIO* socket = tls ? BIO_new(socketMethod_) : nullptr;
    if (!socket) {
        SSL_free(tls);
        return nullptr;
    }
    BIO_set_data(socket, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(tls, socket, socket);  // the connection's now: freed with it
    SSL_set_accept_state(tls);
    return tls;
}

}  // namespace vt::storeserver
