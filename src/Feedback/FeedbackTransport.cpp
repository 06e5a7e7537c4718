// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackTransport.h"

#include "Feedback/FeedbackSettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Network/HTTPClient.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace {

// " — " and the service's "error" text, when the body is a JSON object that has one.
std::string errorDetail(const std::optional<std::string>& body) {
    // Each failed check gives an empty string, so classifyResponse() can append the result without
    // testing it.
    if (!body) return {};
    auto parsed = platform::parseJSON(*body);
    if (!parsed || !parsed->isMap()) return {};
    const Value* error = parsed->find("error");
    if (!error || !error->isString()) return {};
    return " — " + *error->asString();
}

}  // namespace

FeedbackTransport::FeedbackTransport(platform::UserDefaults& defaults, double timeoutSeconds)
    : defaults_(&defaults), timeoutSeconds_(timeoutSeconds) {}

FeedbackTransport& FeedbackTransport::standard() {
    // The object is never deleted, so static destruction at exit cannot take it away from a timer
    // or request that still uses it.
    static FeedbackTransport* instance = new FeedbackTransport();
    return *instance;
}

platform::UserDefaults& FeedbackTransport::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

bool FeedbackTransport::isConfigured() const {
    return configuredFeedbackService(defaults()).has_value();
}

void FeedbackTransport::sendReport(std::string body, std::function<void(ZUVEFeedbackDelivery)> completion) const {
    const auto service = configuredFeedbackService(defaults());
    if (!service) {
        // The completion runs on the caller's own thread here, with no hop through onMain, so it
        // arrives on the main queue only if sendReport() was called there. The caller must be
        // ready for it before this call returns.
        if (completion) completion(ZUVEFeedbackDelivery::queued(notSetUpReason));
        return;
    }
    platform::HTTPRequest request;
    request.method = "POST";
    request.url = service->baseAddress + "/report";
    request.headers["Content-Type"] = "application/json";
    request.headers["X-Api-Key"] = service->ingestKey;
    // This can write as well as read: when no identifier is stored yet, the first report creates
    // one.
    request.headers["X-Device-Id"] = feedbackDeviceId(defaults());
    request.body = std::move(body);
    request.timeoutSeconds = timeoutSeconds_;
    // A redirect that is not followed leaves a 3xx status, which classifyResponse() takes for a
    // permanent failure.
    request.followRedirects = false;
    platform::HTTPClient::performAsync(
        std::move(request), platform::DispatchQueue::global(platform::QoS::utility), nullptr,
        [completion = std::move(completion)](Result<platform::HTTPResponse> result) {
            // Just one side is filled: an answer passes body and status with no transport error, a
            // failed request passes the error message alone.
            const ZUVEFeedbackDelivery outcome =
                result ? classifyResponse(result->body, result->status, std::nullopt)
                       : classifyResponse(std::nullopt, std::nullopt, result.error().message);
            // The answer is read on the request's queue and only the outcome goes to the main
            // queue. The enclosing lambda is not mutable, so its completion is const and is copied
            // into the block, which then owns what it calls.
            platform::onMain([completion, outcome] {
                if (completion) completion(outcome);
            });
        });
}

void FeedbackTransport::sendKeepaliveRequest() const {
    // Checked at each request because the keep-alive's timer goes on running when the settings are
    // cleared; its requests resume once a service is configured again.
    const auto service = configuredFeedbackService(defaults());
    if (!service) return;
    // Unlike a report, this request carries neither the key nor the device identifier, and it
    // leaves redirects at the request's default.
    platform::HTTPRequest request;
    request.method = "GET";
    request.url = service->baseAddress + "/health";
    request.timeoutSeconds = timeoutSeconds_;
    platform::HTTPClient::performAsync(std::move(request), platform::DispatchQueue::global(platform::QoS::utility),
                                       nullptr, [](Result<platform::HTTPResponse> result) {
                                           if (!result)
                                               VT_LOG("feedback keepalive /health failed: " + result.error().message);
                                           else if (result->status > 0 && result->status != 200)
                                               VT_LOG("feedback keepalive /health non-200: " +
                                                      std::to_string(result->status));
                                       });
}

// Sorts an answer into delivered, queued (kept for another try) or permanently failed. The order
// matters: the statuses with a meaning of their own are picked out first, and the last return
// takes what remains, such as 302, 400 or 404.
ZUVEFeedbackDelivery FeedbackTransport::classifyResponse(const std::optional<std::string>& body,
                                                         std::optional<long> status,
                                                         const std::optional<std::string>& transportError) {
    if (transportError) return ZUVEFeedbackDelivery::queued("network error — " + *transportError);
    // A status of zero or less is treated as no answer, so the report stays queued; further down
    // it would fall to the last return and fail for good.
    if (!status || *status <= 0) return ZUVEFeedbackDelivery::queued("no response from the server");
    const long code = *status;
    const std::string text = std::to_string(code);
    if (code >= 200 && code <= 299) return ZUVEFeedbackDelivery::delivered();
    // A timeout or a server error may pass, so 408 and 500 to 599 keep the report: 503 reads "the
    // server is busy (HTTP 503) — will retry".
    if (code == 408 || (code >= 500 && code <= 599))
        return ZUVEFeedbackDelivery::queued("the server is busy (HTTP " + text + ") — will retry");
    if (code == 429) return ZUVEFeedbackDelivery::queued("too many reports in a short time — will retry (HTTP 429)");
    if (code == 413)
        return ZUVEFeedbackDelivery::failedPermanent("the attachments are too large for the server (HTTP 413)");
    if (code == 401 || code == 403)
        return ZUVEFeedbackDelivery::failedPermanent("the server refused this app’s key (HTTP " + text + ")" +
                                                     errorDetail(body));
    // Status 400 with the body {"error":"bad type"} gives "the server rejected the report (HTTP
    // 400) — bad type"; without a readable error the text ends after the bracket.
    return ZUVEFeedbackDelivery::failedPermanent("the server rejected the report (HTTP " + text + ")" +
                                                 errorDetail(body));
}

}  // namespace vt
