// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/Http/ConnectionGate.h"
#include "GalleryServer/Http/RequestHead.h"
#include "GalleryServer/Http/Response.h"
#include "GalleryServer/Http/ServerLimits.h"
#include "Platform/Dispatch/FixedThreadPool.h"
#include "Platform/Foundation/Result.h"

#include <functional>
#include <memory>

namespace vt::gallery::http {

// A small HTTP/1.1 server: the gate reads requests and sends answers, the workers make them. `handler`
// answers a request (HEAD as GET: its body is left out); `refusal` answers a head that
// cannot be served with the status given. Both run on the workers, several at once.
class HttpServer {
public:
    using Handler = std::function<Response(const RequestHead&)>;
    using Refusal = std::function<Response(int status)>;

    HttpServer(const ServerLimits& limits, Handler handler, Refusal refusal, RefusalLog::Sink log = {});
    ~HttpServer();

    Result<int> bind(const char* host, int port);
    // Serves until stop(); false when it could not.
    bool run();
    // From any thread.
    void stop();

private:
    void serve(Connection& connection);

    ServerLimits limits_;
    Handler handler_;
    Refusal refusal_;
    ConnectionGate gate_;
    std::unique_ptr<platform::FixedThreadPool> workers_;
};

}  // namespace vt::gallery::http
