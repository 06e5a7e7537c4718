// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/PresentedAuthority.h"

#include "StoreProtocol/EnrolmentCode.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::cloud::remote {

namespace {

using Clock = std::chrono::steady_clock;

// Opens a short TLS connection to a server just to look through the certificate chain it presents,
// and returns as PEM the certificate whose fingerprint the caller asked for. The address is split,
// a non-blocking socket is connected, and the handshake is driven by hand with poll, so that
// connecting and handshaking share one deadline. The socket's owner is created before the TLS
// objects and therefore closes the descriptor after they are gone. No application data is sent.
struct SocketCloser {
    int fd = -1;
    ~SocketCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// "host:port" or "[v6]:port".
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
    // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:443" gives "[::1]"
    // and "443", and the brackets come off below because getaddrinfo expects the bare address.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return !host.empty();
}

int remainingMilliseconds(Clock::time_point deadline) {
    // Clamped at zero because poll takes a negative timeout as waiting forever; with zero it only
    // checks once and returns.
    return static_cast<int>(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// A connected socket to the first of the host's addresses that answers, before the deadline.
int connectTo(const std::string& host, const std::string& port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int connected = -1;
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the wait happens in poll, where the
        // deadline applies. The handshake later relies on the same mode.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = fd;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            // A refused connection also wakes poll, and the loop then tries the next address.
            if (::poll(&p, 1, remainingMilliseconds(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                connected = fd;
        }
        if (connected != fd) ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

std::string pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    // The memory still belongs to the BIO, so it is copied into the string before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

}  // namespace

std::variant<std::string, ServerFailure> authorityPresentedBy(const std::string& address, const std::string& fingerprint,
                                                             std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    std::string host, port;
    if (!splitAddress(address, host, port)) return ServerFailure::unreachable;
    SocketCloser socket{connectTo(host, port, until)};
    if (socket.fd < 0) return ServerFailure::unreachable;

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) return ServerFailure::other;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Only looked at, not trusted: see the header.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
    if (!tls) return ServerFailure::other;
    // ALPN wants each protocol name preceded by its length, hence the 2 before "h2", the HTTP/2
    // name that gRPC servers speak.
    static const unsigned char http2[] = {2, 'h', '2'};
    SSL_set_alpn_protos(tls.get(), http2, sizeof http2);
    SSL_set_tlsext_host_name(tls.get(), host.c_str());
    SSL_set_fd(tls.get(), socket.fd);
    for (;;) {
        const int done = SSL_connect(tls.get());
        if (done == 1) break;
        const int why = SSL_get_error(tls.get(), done);
        if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) return ServerFailure::unreachable;
        // TLS may need to read while connecting or to write first, so the poll waits for whichever
        // direction OpenSSL asked for, then SSL_connect is called again to continue.
        pollfd p{socket.fd, static_cast<short>(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (::poll(&p, 1, remainingMilliseconds(until)) != 1) return ServerFailure::unreachable;
    }
    // On the client side this chain includes the server's own certificate, so a self-signed one
    // can match too. The chain belongs to the TLS object and is not freed here.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(tls.get());
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        const std::string pem = pemOf(sk_X509_value(chain, i));
        if (storeprotocol::certificateFingerprint(pem) == fingerprint) {
            SSL_shutdown(tls.get());
            return pem;
        }
    }
    // Also reached when the server presents no chain at all.
    return ServerFailure::certificateMismatch;
}

}  // namespace vt::cloud::remote
