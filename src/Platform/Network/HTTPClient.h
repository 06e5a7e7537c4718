// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace vt::platform {

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    double timeoutSeconds = 60;
    // Off: a 3xx answer is returned as it is. Requests that carry a secret turn this off
    // so that nothing is resent to wherever a server points.
    bool followRedirects = true;
    // 0: no limit. Otherwise a longer answer body fails the request (CURLE_FILESIZE_EXCEEDED)
    // instead of filling memory; for downloads of whatever a server chooses to send.
    std::size_t maxBodyBytes = 0;
};

struct HTTPResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// Blocking HTTP(S) over libcurl; TLS peers are verified. Run it off the main thread.
class HTTPClient {
public:
    static Result<HTTPResponse> perform(const HTTPRequest& request);
    // Runs on the given queue, then calls back on `callbackQueue`.
    static void performAsync(HTTPRequest request, QueuePtr workQueue, QueuePtr callbackQueue,
                             std::function<void(Result<HTTPResponse>)> completion);
};

}  // namespace vt::platform
