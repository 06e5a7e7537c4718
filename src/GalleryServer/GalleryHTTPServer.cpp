// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryHTTPServer.h"

#include "GalleryServer/Http/HttpServer.h"

#include <algorithm>

namespace vt::gallery {

namespace {

using http::RequestHead;
using http::Response;

// Connects the HTTP server to GalleryRequestHandler. The server hands each request head to
// route(), which picks the page, the stylesheet or an asset by path, and toHTTP() turns the
// handler's answer into a response with the security headers. Refusals come from plain(), which is
// also given to the server for answers of its own. The public class only forwards to Impl, which
// owns the server and shares the handler.
constexpr std::string_view assetPrefix = "/gallery/asset/";

Response toHTTP(GalleryResponse answer) {
    Response response;
    response.status = answer.status;
    response.headers = std::move(answer.headers);
    if (!answer.contentType.empty()) response.headers.emplace_back("Content-Type", std::move(answer.contentType));
    response.headers.emplace_back("Content-Security-Policy", "default-src 'self'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    if (answer.asset) {
        // The stream callback keeps a share of the reader, so the descriptor named in streamFile
        // is not closed by the reader while the callback exists.
        std::shared_ptr<AssetReader> reader = std::move(answer.asset);
        response.streamLength = answer.assetLength;
        response.streamFile = reader->file();
        response.stream = [reader](std::uint64_t offset, std::string& piece) {
            // Each call reads at most one chunk. For an asset of 150 KiB, calls at offsets 0,
            // 65536 and 131072 give 64, 64 and 22 KiB.
            auto read = reader->read(offset, GalleryHTTPServer::assetChunk);
            // An asset that cannot be read, or ends early, ends the connection.
            if (!read) return false;
            piece = std::move(*read);
            return true;
        };
    } else {
        response.body = std::move(answer.body);
        response.sharedBody = std::move(answer.sharedBody);
    }
    return response;
}

// Unknown addresses (folders among them) and refused requests get the same plain answer:
// nothing is listed.
Response plain(int status) {
    // Starts from the not-found answer and changes only the status, so a 400 and a 404 carry the
    // same body.
    GalleryResponse answer = GalleryRequestHandler::notFound();
    answer.status = status;
    return toHTTP(std::move(answer));
}

Response route(const GalleryRequestHandler& handler, const RequestHead& request) {
    // HEAD takes the same route as GET, and nothing below this line tells them apart.
    if (request.method != "GET" && request.method != "HEAD") {
        // Methods of HTTP that are not served here are unknown addresses; anything else is a bad request.
        static constexpr std::string_view known[] = {"POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
        return plain(std::find(std::begin(known), std::end(known), request.method) != std::end(known) ? 404 : 400);
    }
    const std::string_view path = request.path;
    // Paths are compared exactly: "/gallery" without the final slash is a 404.
    if (path == "/gallery/") return toHTTP(handler.page(request.parameter("g"), request.parameter("env")));
    if (path == "/gallery/gallery.css") return toHTTP(handler.stylesheet(request.header("If-None-Match")));
    if (path.substr(0, assetPrefix.size()) == assetPrefix) {
        // Exactly two non-empty segments: a record and one of its fields.
        const std::string_view rest = path.substr(assetPrefix.size());
        const std::size_t slash = rest.find('/');
        // "R/thumb" passes; "R", "/thumb", "R/" and "R/thumb/x" all fall through to the 404.
        if (slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() && rest.find('/', slash + 1) == std::string_view::npos)
            return toHTTP(handler.asset(rest.substr(0, slash), rest.substr(slash + 1), request.parameter("env"),
                                        request.header("If-None-Match")));
    }
    return plain(404);
}

}  // namespace

struct GalleryHTTPServer::Impl {
    // The parameter is called h so that handler.get() in the capture means the member, which is
    // already set because it is declared before server. By then h has been moved from.
    Impl(std::shared_ptr<GalleryRequestHandler> h, const http::ServerLimits& limits)
        : handler(std::move(h)),
          server(
              limits, [handler = handler.get()](const RequestHead& request) { return route(*handler, request); }, plain) {}

    // Must stay above server: members are destroyed in reverse order, so the server, whose
    // callback holds a raw pointer to the handler, goes first.
    std::shared_ptr<GalleryRequestHandler> handler;
    http::HttpServer server;
};

GalleryHTTPServer::GalleryHTTPServer(std::shared_ptr<GalleryRequestHandler> handler)
    : GalleryHTTPServer(std::move(handler), http::ServerLimits{}) {}

GalleryHTTPServer::GalleryHTTPServer(std::shared_ptr<GalleryRequestHandler> handler, const http::ServerLimits& limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits)) {}

// Stops the server while impl_ still exists; the members are destroyed only after this body.
GalleryHTTPServer::~GalleryHTTPServer() { stop(); }

// The address is the class's fixed loopback host, so callers choose only the port.
Result<int> GalleryHTTPServer::bind(int port) { return impl_->server.bind(host, port); }

bool GalleryHTTPServer::listen() { return impl_->server.run(); }

void GalleryHTTPServer::stop() { impl_->server.stop(); }

}  // namespace vt::gallery
