// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryHTTPServer.h"

#include <httplib.h>

#include <cerrno>

namespace vt::gallery {

namespace {

std::optional<std::string> parameter(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) return std::nullopt;
    return request.get_param_value(name);
}

void send(const GalleryResponse& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (answer.asset) {
        std::shared_ptr<AssetReader> reader = answer.asset;
        response.set_content_provider(
            static_cast<std::size_t>(answer.assetLength), answer.contentType,
            [reader](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                auto piece = reader->read(offset, std::min(length, GalleryHTTPServer::assetChunk));
                // An asset that cannot be read, or ends early, ends the connection.
                if (!piece || piece->empty()) return false;
                return sink.write(piece->data(), piece->size());
            });
        return;
    }
    if (!answer.contentType.empty()) response.set_content(answer.body, answer.contentType);
}

}  // namespace

struct GalleryHTTPServer::Impl {
    std::shared_ptr<GalleryRequestHandler> handler;
    httplib::Server server;
};

GalleryHTTPServer::GalleryHTTPServer(std::shared_ptr<GalleryRequestHandler> handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    auto& server = impl_->server;
    auto* handlerPtr = impl_->handler.get();
    server.Get("/gallery/", [handlerPtr](const httplib::Request& request, httplib::Response& response) {
        send(handlerPtr->page(parameter(request, "g"), parameter(request, "env")), response);
    });
    server.Get("/gallery/gallery.css", [handlerPtr](const httplib::Request& request, httplib::Response& response) {
        send(handlerPtr->stylesheet(request.get_header_value("If-None-Match")), response);
    });
    server.Get(R"(/gallery/asset/([^/]+)/([^/]+))", [handlerPtr](const httplib::Request& request, httplib::Response& response) {
        send(handlerPtr->asset(request.matches[1].str(), request.matches[2].str(), parameter(request, "env"),
                               request.get_header_value("If-None-Match")),
             response);
    });
    // Unknown addresses (folders among them) get the same plain answer: nothing is listed.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            GalleryResponse answer = GalleryRequestHandler::notFound();
            answer.status = response.status;
            send(answer, response);
        }
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", "default-src 'self'");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
    });
    // Requests carry no body worth reading.
    server.set_payload_max_length(64 * 1024);
}

GalleryHTTPServer::~GalleryHTTPServer() { stop(); }

Result<int> GalleryHTTPServer::bind(int port) {
    if (port == 0) {
        int got = impl_->server.bind_to_any_port(host);
        if (got <= 0) return Error::fromErrno(errno, "cannot bind 127.0.0.1");
        return got;
    }
    if (!impl_->server.bind_to_port(host, port)) return Error::fromErrno(errno, "cannot bind 127.0.0.1:" + std::to_string(port));
    return port;
}

bool GalleryHTTPServer::listen() { return impl_->server.listen_after_bind(); }

void GalleryHTTPServer::stop() {
    if (impl_->server.is_running()) impl_->server.stop();
}

}  // namespace vt::gallery
