// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// HTTP/2 over TLS (or a Unix socket), frame by frame, for what a gRPC client library would never send: a message
// prefix that announces more than follows. Blocking, one thread; it keeps the server's flow
// control (windows, SETTINGS, PING) so that what it sends is what the server lets it send.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vt::storeserver::test {

// Builds and parses HTTP/2 frames by hand over one socket, so a test decides each DATA frame's
// bytes itself. connect() or connectUnix() comes first, then open() for a stream id, then
// sendData() with that id. The send windows are counted down in sendData() and raised again only
// inside readFrame(), so a caller waiting for room() must keep reading frames. There is one stream
// window, restarted by open(), so it describes the stream opened last. Whether tls_ is set decides
// if bytes pass through OpenSSL or straight to the socket.
class RawHttp2Client {
public:
    struct Frame {
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        std::uint8_t flags = 0;
        std::uint32_t stream = 0;
        std::string payload;
    };
    enum : std::uint8_t { data = 0, headers = 1, reset = 3, settings = 4, ping = 6, goAway = 7, windowUpdate = 8 };
    // endStream and ack are the same bit; the frame type decides which is meant.
    static constexpr std::uint8_t endStream = 0x1, ack = 0x1, endHeaders = 0x4;

    ~RawHttp2Client() { disconnect(); }

    // TLS (the authority's certificate trusted, HTTP/2 by ALPN), the preface and empty SETTINGS.
    bool connect(const std::string& address, const std::string& authorityPem) {
        // Reconnecting drops the old connection first. A failed attempt leaves its handles in the
        // fields for the next disconnect() or the destructor to release.
        disconnect();
        const auto colon = address.rfind(':');
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints, &found) != 0) return false;
        fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = fd_ >= 0 && ::connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
        ::freeaddrinfo(found);
        if (!connected) return false;
        context_ = SSL_CTX_new(TLS_client_method());
        BIO* pem = BIO_new_mem_buf(authorityPem.data(), static_cast<int>(authorityPem.size()));
        // The PEM text may hold several certificates; each is added until none can be read. The
        // store takes its own reference, so this one is freed.
        while (X509* certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), certificate);
            X509_free(certificate);
        }
        BIO_free(pem);
        // The loop above ends on a failed read, which leaves an error queued in OpenSSL; it is
        // cleared so that it isn't taken for one of a later call.
        ERR_clear_error();
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        // ALPN names carry a length byte in front: 2, then "h2".
        static const unsigned char http2[] = {2, 'h', '2'};
        SSL_CTX_set_alpn_protos(context_, http2, sizeof http2);
        tls_ = SSL_new(context_);
        SSL_set_fd(tls_, fd_);
        if (SSL_connect(tls_) != 1) return false;
        connectionWindow_ = 65535;
        initialStreamWindow_ = 65535;
        nextStream_ = 1;
        return write("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") && writeFrame(settings, 0, 0, {});
    }

    // Plaintext to a Unix socket of the same machine: the preface and empty SETTINGS.
    bool connectUnix(const std::string& path) {
        disconnect();
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        // One byte is held back so that the zeroed structure still ends the path with a null.
        path.copy(where.sun_path, sizeof where.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) return false;
        connectionWindow_ = initialStreamWindow_ = 65535;
        nextStream_ = 1;
        return write("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") && writeFrame(settings, 0, 0, {});
    }

    // Can be called repeatedly or before any connection, as each handle is checked and then reset.
    // SSL_set_fd leaves the descriptor with the caller, so it is closed here separately.
    void disconnect() {
        if (tls_) SSL_free(tls_);
        if (context_) SSL_CTX_free(context_);
        if (fd_ >= 0) ::close(fd_);
        tls_ = nullptr;
        context_ = nullptr;
        fd_ = -1;
    }

    // A new stream: a gRPC call's headers, its id.
    std::uint32_t open(const std::string& path, const std::vector<std::pair<std::string, std::string>>& metadata) {
        std::string block;
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {":method", "POST"}, {":scheme", "https"}, {":path", path}, {":authority", "localhost"},
                 {"content-type", "application/grpc"}, {"te", "trailers"}})
            literal(block, name, value);
        for (const auto& [name, value] : metadata) literal(block, name, value);
        // Client streams have odd ids that only grow: 1, 3, 5. That leaves 0 free to report a
        // failed write.
        const std::uint32_t stream = nextStream_;
        nextStream_ += 2;
        streamWindow_ = initialStreamWindow_;
        // endStream is not set, so the call stays open for DATA.
        return writeFrame(headers, endHeaders, stream, block) ? stream : 0;
    }

    // Room for `bytes` more of DATA on the stream, as the server's windows allow now.
    bool room(std::size_t bytes) const { return connectionWindow_ >= std::int64_t(bytes) && streamWindow_ >= std::int64_t(bytes); }

    // Sends the payload as a single frame and charges both windows for it without checking them;
    // ask room() first. The nine header bytes don't count against flow control.
    bool sendData(std::uint32_t stream, const std::string& payload, bool last = false) {
        connectionWindow_ -= static_cast<std::int64_t>(payload.size());
        streamWindow_ -= static_cast<std::int64_t>(payload.size());
        return writeFrame(data, last ? endStream : 0, stream, payload);
    }

    enum class Read { frame, nothingYet, ended };
    // The server's next frame, within `timeoutMs`, its SETTINGS, PINGs and window updates kept
    // on the way.
    Read readFrame(Frame& frame, int timeoutMs) {
        // Bytes OpenSSL has already decrypted no longer show on the socket, so polling then could
        // time out with a frame at hand.
        if (!tls_ || SSL_pending(tls_) == 0) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout covers only the wait for the first bytes; once some arrive, the read
            // blocks until the frame is whole.
            if (::poll(&p, 1, timeoutMs) != 1) return Read::nothingYet;
        }
        return readFrame(frame) ? Read::frame : Read::ended;
    }

private:
    // Reads one frame and applies it to the connection's state; control frames are handed to the
    // caller too. False means that the read, or the answer to a SETTINGS or PING, failed.
    bool readFrame(Frame& frame) {
        std::string header;
        if (!readExactly(header, 9)) return false;
        const auto* h = reinterpret_cast<const unsigned char*>(header.data());
        // The length is 24 bits, high byte first: 00 40 00 gives 16384.
        frame.length = std::uint32_t(h[0]) << 16 | std::uint32_t(h[1]) << 8 | h[2];
        frame.type = h[3];
        frame.flags = h[4];
        // The top bit is reserved and not part of the id.
        frame.stream = bigEndian32(h + 5) & 0x7fffffffu;
        if (!readExactly(frame.payload, frame.length)) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(frame.payload.data());
        if (frame.type == settings && !(frame.flags & ack)) {
            // Each setting takes six bytes, a two-byte id and a four-byte value; 0x4 is the
            // initial stream window.
            for (std::size_t i = 0; i + 6 <= frame.payload.size(); i += 6)
                if ((p[i] << 8 | p[i + 1]) == 0x4) {
                    const std::int64_t size = bigEndian32(p + i + 2);
                    // A new initial size shifts the open stream's window by the difference. With
                    // 10000 of 65535 bytes sent, 55535 remain; a new size of 1048576 adds 983041,
                    // making 1038576. The connection window is not touched by it.
                    streamWindow_ += size - initialStreamWindow_;
                    initialStreamWindow_ = size;
                }
            return writeFrame(settings, ack, 0, {});
        }
        // The answer must carry the PING's own payload back.
        if (frame.type == ping && !(frame.flags & ack)) return writeFrame(ping, ack, 0, frame.payload);
        if (frame.type == windowUpdate && frame.payload.size() == 4)
            (frame.stream == 0 ? connectionWindow_ : streamWindow_) += bigEndian32(p) & 0x7fffffffu;
        return true;
    }

public:
    static std::uint32_t bigEndian32(const unsigned char* p) {
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    static std::string bigEndian32(std::uint32_t value) {
        return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    }

private:
    // A header field as a literal, not indexed: the server's table stays as it is.
    static void literal(std::string& block, const std::string& name, const std::string& value) {
        block.push_back(0);
        for (const std::string* text : {&name, &value}) {
            integer(block, text->size());
            block += *text;
        }
    }
    // HPACK's integer with a seven-bit prefix; the clear top bit also marks the string as not
    // Huffman-coded. Below 127 one byte is enough. 300 becomes 127, then 173 (the low seven bits
    // of the remaining 173, which are 45, plus 128), then 1.
    static void integer(std::string& block, std::size_t value) {
        if (value < 127) {
            block.push_back(char(value));
            return;
        }
        block.push_back(char(127));
        for (value -= 127; value >= 128; value >>= 7) block.push_back(char(value % 128 + 128));
        block.push_back(char(value));
    }

    bool writeFrame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
        const auto n = payload.size();
        std::string frame{char(n >> 16), char(n >> 8), char(n), char(type), char(flags)};
        frame += bigEndian32(stream);
        return write(frame + payload);
    }
    bool write(const std::string& bytes) {
        // Without MSG_NOSIGNAL, writing to a socket the server has closed would raise SIGPIPE and
        // end the process.
        if (!tls_) return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        return SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // Loops because one read may return less than asked. A size of 0, as for an empty SETTINGS,
    // succeeds without touching the socket.
    bool readExactly(std::string& into, std::size_t size) {
        into.resize(size);
        for (std::size_t got = 0; got < size;) {
            const int read = tls_ ? SSL_read(tls_, into.data() + got, static_cast<int>(size - got))
                                  : static_cast<int>(::recv(fd_, into.data() + got, size - got, 0));
            if (read <= 0) return false;
            got += static_cast<std::size_t>(read);
        }
        return true;
    }

    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* tls_ = nullptr;
    // Signed, because a smaller initial size from the server can push a stream's window below
    // zero.
    std::int64_t connectionWindow_ = 65535;
    std::int64_t initialStreamWindow_ = 65535;
    std::int64_t streamWindow_ = 65535;
    std::uint32_t nextStream_ = 1;
};

}  // namespace vt::storeserver::test
