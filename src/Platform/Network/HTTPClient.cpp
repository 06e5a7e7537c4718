// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Network/HTTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>

namespace vt::platform {

namespace {

// Performs one HTTP(S) request per call on a fresh curl handle. This one-time global set-up runs
// before the handle is made; perform then sets the options, builds the header list and blocks in
// curl_easy_perform. Meanwhile curl calls onHeader and onBody on the same thread, and both fill
// one Transfer, whose response is handed out if the transfer succeeds. performAsync wraps the same
// call in a queue block and passes the result to a completion.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Goes through unsigned char because tolower is undefined for negative values, which a plain char
// above 0x7F can be.
std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// State the two curl callbacks share with perform for the length of one transfer. overLimit
// records that onBody itself stopped it, which curl's own result code does not tell.
struct Transfer {
    HTTPResponse response;
    std::size_t maxBodyBytes = 0;
    bool overLimit = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The subtraction cannot wrap, since nothing is appended that would take the body past the
    // limit. With a limit of 10 and 8 bytes held, a chunk of 3 exceeds the remaining 2 and is
    // refused whole.
    if (t->maxBodyBytes > 0 && size * count > t->maxBodyBytes - t->response.body.size()) {
        t->overLimit = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->response.body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each response of a redirect chain (and an interim 100) starts with its status line;
    // only the last response's headers are reported.
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    // The blank line that ends the headers has no colon and lands here. The full count must still
    // be returned, as curl takes any other number for a failure.
    if (colon == std::string_view::npos) return size * count;
    std::string name = lowercased(trimmed(line.substr(0, colon)));
    std::string value = trimmed(line.substr(colon + 1));
    if (name.empty()) return size * count;
    // Names are lower-cased first, so "Accept" and "ACCEPT" meet in one entry; values "a" and "b"
    // become "a, b".
    auto [it, inserted] = t->response.headers.emplace(name, value);
    if (!inserted) it->second += ", " + value;  // repeated fields combine, as HTTP allows
    return size * count;
}

Error curlError(CURLcode code, const char* detail) {
    // The error buffer holds the more specific message but may be left empty; then curl's general
    // text for the code is used.
    std::string message = (detail && *detail) ? detail : curl_easy_strerror(code);
    return Error{static_cast<int>(code), std::move(message)};
}

}  // namespace

Result<HTTPResponse> HTTPClient::perform(const HTTPRequest& request) {
    initializeCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return Error{static_cast<int>(CURLE_FAILED_INIT), "cannot start an HTTP transfer"};
    CURL* h = curl.get();

    // Without a colon find gives npos and the whole text is taken as the scheme, so "example.com"
    // is refused here. The lower-cased scheme also serves below as the only one a redirect may
    // use.
    const std::string scheme = lowercased(request.url.substr(0, request.url.find(':')));
    if (scheme != "http" && scheme != "https")
        return Error{static_cast<int>(CURLE_UNSUPPORTED_PROTOCOL), "unsupported URL: " + request.url};

    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.maxBodyBytes = request.maxBodyBytes;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Lets curl refuse an answer whose announced length is already too large. onBody counts the
    // bytes that really arrive, which covers answers that announce no length.
    if (request.maxBodyBytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its time-outs, which is not workable when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed only within the request's own scheme: never from https down
    // to http, never to file: or anything else.
    if (request.followRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    // The time-out is an idle limit, as for an interactive request: the connection must be
    // made, and data must keep arriving, within that many seconds.
    const double timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 60.0;
    // Both limits round up: 2.5 seconds gives 2500 ms to connect and 3 seconds of idling. The idle
    // time is kept at 1 or more because 0 would switch the check off. The total duration is not
    // limited, so a slow but steady download can finish.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    const std::string method = request.method.empty() ? "GET" : request.method;
    // NOBODY makes curl send HEAD and not wait for a body that will never come; a body set on the
    // request is ignored.
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !request.body.empty()) {
        // POSTFIELDS already makes the request a POST, so only other methods need their name set.
        // A GET with a body needs it too, or it would go out as POST. A POST with an empty body
        // still passes through below and sends length 0.
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || !request.body.empty()) {
            // The explicit size lets the body contain zero bytes. curl does not copy the data, so
            // request.body must stay unchanged until the transfer ends.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // Adds one line to the list. If that fails, the old list is untouched and still owned by
    // headers. On success ownership must be released before the reset, which would otherwise free
    // the nodes just extended.
    auto appendHeader = [&headers](const std::string& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (!extended) return false;
        (void)headers.release();  // the same list, grown (or a new one when it was empty)
        headers.reset(extended);
        return true;
    };
    // An Expect header set by the caller, in any letter case, is left to work as given.
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        hasExpect = hasExpect || lowercased(name) == "expect";
        // "Name;" is curl's way to send a header with an empty value.
        if (!appendHeader(value.empty() ? name + ";" : name + ": " + value))
            return Error{static_cast<int>(CURLE_OUT_OF_MEMORY), "out of memory"};
    }
    // curl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
    if (!hasExpect && !appendHeader("Expect:"))
        return Error{static_cast<int>(CURLE_OUT_OF_MEMORY), "out of memory"};
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(h);
    // Tested before the code, because a stop by onBody reaches here as a plain write error.
    if (transfer.overLimit)
        return Error{static_cast<int>(CURLE_FILESIZE_EXCEEDED), "the answer is larger than " +
                                                                    std::to_string(request.maxBodyBytes) + " bytes"};
    // Only transport failures are errors. An answer such as 404 is a successful result, and the
    // caller must look at its status.
    if (code != CURLE_OK) return curlError(code, errorBuffer);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    return std::move(transfer.response);
}

void HTTPClient::performAsync(HTTPRequest request, QueuePtr workQueue, QueuePtr callbackQueue,
                              std::function<void(Result<HTTPResponse>)> completion) {
    // A null work queue means the global utility queue. With a null callback queue the completion
    // runs on the work queue, straight after the transfer; with no completion the request is still
    // sent and its result dropped.
    if (!workQueue) workQueue = DispatchQueue::global(QoS::utility);
    workQueue->async([request = std::move(request), callbackQueue = std::move(callbackQueue),
                      completion = std::move(completion)] {
        auto result = perform(request);
        if (!completion) return;
        if (!callbackQueue) {
            completion(std::move(result));
            return;
        }
        callbackQueue->async([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    });
}

}  // namespace vt::platform
