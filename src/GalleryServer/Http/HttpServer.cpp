// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/HttpServer.h"

namespace vt::gallery::http {

HttpServer::HttpServer(const ServerLimits& limits, Handler handler, Refusal refusal, RefusalLog::Sink log)
    : limits_(limits),
      handler_(std::move(handler)),
      refusal_(std::move(refusal)),
      gate_(limits, [this](Connection& connection) { workers_->post([this, &connection] { serve(connection); }); }, std::move(log)) {}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::bind(const char* host, int port) { return gate_.bind(host, port); }

bool HttpServer::run() {
    workers_ = std::make_unique<WorkerPool>(limits_.workers);
    const bool ran = gate_.run();
    // Workers still writing to slow readers give up at once rather than at their deadline.
    gate_.shutDownBusy();
    workers_->stop();
    gate_.closeAll();
    return ran;
}

void HttpServer::stop() { gate_.stop(); }

void HttpServer::serve(Connection& connection) {
    const auto deadline = std::chrono::steady_clock::now() + limits_.sendDeadline;
    if (connection.refusedWith != 0) {
        const int status = connection.refusedWith;
        connection.refusedWith = 0;
        writeResponse(connection.fd, refusal_(status), false, false, deadline);
        gate_.giveBack(connection, false);
        return;
    }
    const RequestHead& head = connection.head;
    const Response response = handler_(head);
    const bool written = writeResponse(connection.fd, response, head.isHead(), head.keepAlive, deadline);
    gate_.giveBack(connection, written && head.keepAlive);
}

}  // namespace vt::gallery::http
