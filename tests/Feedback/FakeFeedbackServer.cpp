// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FakeFeedbackServer.h"

#include "Platform/Foundation/JSON.h"

#include <httplib.h>

#include <cctype>
#include <chrono>

namespace vt::test {

namespace {

// Accepts the 8-4-4-4-12 form with hex digits of either case; the version and variant digits
// aren't looked at. The index test makes a dash required at its four places and refused elsewhere.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// An object, and no whitespace outside strings (the one check a compact writer must pass).
bool isCompactObject(const std::string& body) {
    // The shortest body that passes is "{}"; the empty body of a GET gives false here.
    if (body.size() < 2 || body.front() != '{' || body.back() != '}') return false;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote doesn't end the string
            // and the spaces that follow still count as text.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return false;
        }
    }
    // Text such as {"a} has the right first and last characters but stops inside a string.
    return !inString;
}

// The members the service requires of a report, with their JSON types.
bool isReportPayload(const std::string& body) {
    auto parsed = platform::parseJSON(body);
    if (!parsed || !parsed->isMap()) return false;
    const Value& p = *parsed;
    for (const char* key : {"type", "app", "bundle", "version", "os", "message", "build_type", "repo"})
        if (!p[key].isString()) return false;
    const std::string type = p["type"].stringOr("");
    const std::string channel = p["build_type"].stringOr("");
    if (type != "feedback" && type != "error") return false;
    if (channel != "beta" && channel != "dev" && channel != "release") return false;
    if (!p["ts"].isInteger() || !p["context"].isMap() || !p["context"]["source"].isString()) return false;
    // The stack and the images may be left out, but when present they must have the right type.
    if (p.find("stack") && !p["stack"].isString()) return false;
    if (const Value* images = p.find("images")) {
        if (!images->isArray()) return false;
        for (const Value& image : *images->asArray()) {
            if (!image["name"].isString() || !image["mime"].isString() || !image["dataB64"].isString()) return false;
            if (!platform::base64Decode(image["dataB64"].stringOr(""))) return false;
        }
    }
    return true;
}

}  // namespace

// HTTP header names don't depend on case, so both names are compared lower-cased, character by
// character. A missing header gives an empty string.
std::string FakeFeedbackServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return value;
    }
    return {};
}

FakeFeedbackServer::FakeFeedbackServer(std::string expectedKey)
    : expectedKey_(std::move(expectedKey)), server_(std::make_unique<httplib::Server>()) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(&request, &response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // One request per connection, so no idle connection keeps a server thread waiting while stop()
    // joins.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The port listens from here on: requests wait in the backlog until the thread accepts.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop that comes before the accept loop runs is ignored by the server and the join
    // would wait for ever (a test that never sends a request): wait until it runs.
    for (int i = 0; i < 10000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeFeedbackServer::~FakeFeedbackServer() {
    stop();
}

// The flag is set under the lock so that a handler about to stall can't miss it, and the wake-up
// comes before the join, which would otherwise last as long as the stall. A second call, such as
// the destructor's after a test's own, finds no thread to join.
void FakeFeedbackServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeFeedbackServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Replaces whatever is left of an earlier script.
void FakeFeedbackServer::script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    script_.assign(answers.begin(), answers.end());
}

void FakeFeedbackServer::setDefaultAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

void FakeFeedbackServer::setHealthStatus(int status) {
    std::lock_guard lock(mutex_);
    healthStatus_ = status;
}

std::vector<FakeFeedbackServer::Request> FakeFeedbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeFeedbackServer::Request> FakeFeedbackServer::reports() const {
    std::vector<Request> out;
    // requests() takes the lock and returns a copy; holding the mutex here as well would deadlock,
    // as std::mutex isn't recursive.
    for (auto& r : requests())
        if (r.method == "POST") out.push_back(r);
    return out;
}

std::size_t FakeFeedbackServer::healthChecks() const {
    std::size_t count = 0;
    for (auto& r : requests())
        if (r.method == "GET") ++count;
    return count;
}

// Runs on the server's threads, so shared state is touched under the lock. The untyped pointers
// keep httplib's request and response types out of the header.
void FakeFeedbackServer::handle(const void* rawRequest, void* rawResponse) {
    const auto& request = *static_cast<const httplib::Request*>(rawRequest);
    auto& response = *static_cast<httplib::Response*>(rawResponse);

    Request seen;
    seen.method = request.method;
    seen.target = request.target;
    for (const auto& [name, value] : request.headers) seen.headers.emplace(name, value);
    seen.body = request.body;
    seen.keyMatches = seen.header("X-Api-Key") == expectedKey_;
    seen.hasDeviceId = isUUIDText(seen.header("X-Device-Id"));
    seen.isCompactJSONObject = isCompactObject(seen.body);
    seen.isReportPayload = request.method == "POST" && isReportPayload(seen.body);

    Answer answer;
    {
        std::unique_lock lock(mutex_);
        // Recorded before any stall, so a test can already see a request whose answer is being
        // held back.
        requests_.push_back(seen);
        // A health check takes its own status and uses up no scripted answer.
        if (request.method != "POST") {
            answer.status = healthStatus_;
        } else if (!script_.empty()) {
            answer = script_.front();
            script_.pop_front();
        } else {
            answer = defaultAnswer_;
        }
        // The wait releases the mutex, so other requests and the test's queries go on meanwhile;
        // `answer` is a copy that a new script doesn't touch. Once the server is stopped, the wait
        // ends at once.
        if (answer.stallSeconds > 0)
            stopping_.wait_for(lock, std::chrono::duration<double>(answer.stallSeconds), [this] { return stopped_; });
    }
    response.status = answer.status;
    if (!answer.body.empty()) response.set_content(answer.body, "application/json");
}

}  // namespace vt::test
