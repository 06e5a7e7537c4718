// SPDX-License-Identifier: GPL-3.0-or-later
// A feedback service on 127.0.0.1 (a free port) for the tests: it records every request as
// it arrived and answers "/report" from a script (status, body, stalls), "/health" with a
// fixed status. It also checks what the real service would insist on: the key, a device id
// and a compact JSON body.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vt::test {

class FakeFeedbackServer {
public:
    struct Answer {
        Answer(int status = 201, std::string body = {}, double stallSeconds = 0)
            : status(status), body(std::move(body)), stallSeconds(stallSeconds) {}
        int status;
        std::string body;
        double stallSeconds;  // waits this long before answering (stopping the server ends the wait)
    };

    struct Request {
        std::string method;
        std::string target;                         // the raw request target, as sent
        std::multimap<std::string, std::string> headers;  // names as sent
        std::string body;
        bool keyMatches = false;       // "X-Api-Key" is the expected key
        bool hasDeviceId = false;      // "X-Device-Id" is a 36-character UUID
        bool isCompactJSONObject = false;  // the body is a JSON object with no whitespace between tokens
        bool isReportPayload = false;      // the body has the report format's members and types

        std::string header(const std::string& name) const;
    };

    explicit FakeFeedbackServer(std::string expectedKey = "0123456789abcdef0123456789abcdef");
    ~FakeFeedbackServer();
    FakeFeedbackServer(const FakeFeedbackServer&) = delete;
    FakeFeedbackServer& operator=(const FakeFeedbackServer&) = delete;

    // "http://127.0.0.1:<port>", no trailing slash.
    std::string baseURL() const;
    const std::string& expectedKey() const { return expectedKey_; }

    // Answers for the next reports, in order; when the script runs out, `defaultAnswer`.
    void script(std::vector<Answer> answers);
    void setDefaultAnswer(Answer answer);
    void setHealthStatus(int status);

    std::vector<Request> requests() const;
    std::vector<Request> reports() const;  // POSTs only
    std::size_t healthChecks() const;

    // Closes the port: later connections are refused.
    void stop();

private:
    void handle(const void* request, void* response);

    std::string expectedKey_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::deque<Answer> script_;
    Answer defaultAnswer_;
    int healthStatus_ = 200;
    std::vector<Request> requests_;
};

}  // namespace vt::test
