// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/HttpServer.h"

namespace vt::gallery::http {

// Joins the connection gate to a worker pool: requests to answer or refuse reach serve() through
// the first lambda and the gate's body-reading jobs run through the second, both by way of
// workers_, which is null until run() creates it.
HttpServer::HttpServer(const ServerLimits& limits, Handler handler, Refusal refusal, RefusalLog::Sink log)
    : limits_(limits),
      handler_(std::move(handler)),
      refusal_(std::move(refusal)),
      gate_(
          limits, [this](Connection& connection) { workers_->post([this, &connection] { serve(connection); }); },
          [this](std::function<void()> job) { workers_->post(std::move(job)); }, std::move(log)) {}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::bind(const char* host, int port) { return gate_.bind(host, port); }

bool HttpServer::run() {
    workers_ = std::make_unique<platform::FixedThreadPool>(limits_.workers);
    const bool ran = gate_.run();
    // The pool stops before closeAll(), because its jobs hold connections by reference.
    workers_->stop();
    gate_.closeAll();
    return ran;
}

void HttpServer::stop() { gate_.stop(); }

void HttpServer::serve(Connection& connection) {
    // Only the answer is made here; the gate sends it as the client takes it.
    if (connection.refusedWith != 0) {
        const int status = connection.refusedWith;
        connection.refusedWith = 0;
        // Nothing is read from the head here: the refusal is sent with its body and without
        // keep-alive.
        connection.sender = std::make_unique<ResponseSender>(refusal_(status), false, false);
    } else {
        const RequestHead& head = connection.head;
        connection.sender = std::make_unique<ResponseSender>(handler_(head), head.isHead(), head.keepAlive);
    }
    // Last use of the connection here, as the reactor may now send on it or close it.
    gate_.giveBack(connection);
}

}  // namespace vt::gallery::http
