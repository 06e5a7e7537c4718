// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FeedbackKeepalive.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Checks how one report attempt over HTTP turns into a delivered, queued or permanently failed
// outcome, and which settings allow sending at all. The fixture points the defaults at a fake
// service, and its send helper runs the transport and drains the main queue until the outcome is
// known. Further tests cover the periodic health request on a manual clock, and the settings
// functions on their own, without a server. Several checks make sure that the ingest key stays out
// of error texts, health requests and the log.
class FeedbackDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.set(feedbackEndpointKey, server.baseURL());
        defaults.set(feedbackIngestKeyKey, server.expectedKey());
    }

    // Turns the asynchronous call into a plain return value. The callback captures locals by
    // reference, so it has to run during the drain, before they go out of scope. The count catches
    // a completion that is called twice or not at all; in the latter case the "(no completion)"
    // outcome is returned instead of reading an empty optional.
    ZUVEFeedbackDelivery send(const std::string& body = "{\"a\":1}") {
        std::optional<ZUVEFeedbackDelivery> outcome;
        int calls = 0;
        transport.sendReport(body, [&](ZUVEFeedbackDelivery d) {
            ++calls;
            outcome = d;
        });
        MainQueue::drain();
        EXPECT_EQ(calls, 1);
        return outcome.value_or(ZUVEFeedbackDelivery::queued("(no completion)"));
    }

    // The order is needed: the defaults keep their data under the directory, and the transport
    // refers to the defaults, so each must be built after what it uses and destroyed before it.
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults{"feedback-tests", dir.path()};
    FeedbackTransport transport{defaults, 1.0};
};

}  // namespace

TEST_F(FeedbackDelivery, TheServicesAnswersBecomeOutcomesWithTheirExactTexts) {
    using D = ZUVEFeedbackDelivery;
    // Holds the scripted answer and the outcome it must give; the comparison covers the reason
    // text as well as the kind.
    struct Case {
        int status;
        std::string body;
        D expected;
    };
    // A string under "error" in a JSON body is appended after a dash, as in "(HTTP 400) — missing
    // field". Plain text or a number such as 7 adds nothing, and 413 ignores the body altogether.
    // 408, 429 and 503 leave the report queued for another try, while the other refusals here are
    // final.
    const std::vector<Case> cases = {
        {201, "{\"ok\":true}", D::delivered()},
        {204, "", D::delivered()},
        {400, "{\"error\":\"missing field\"}", D::failedPermanent("the server rejected the report (HTTP 400) — missing field")},
        {400, "missing field", D::failedPermanent("the server rejected the report (HTTP 400)")},
        {400, "{\"error\":7}", D::failedPermanent("the server rejected the report (HTTP 400)")},
        {403, "", D::failedPermanent("the server refused this app’s key (HTTP 403)")},
        {401, "{\"error\":\"revoked\"}", D::failedPermanent("the server refused this app’s key (HTTP 401) — revoked")},
        {413, "{\"error\":\"ignored\"}", D::failedPermanent("the attachments are too large for the server (HTTP 413)")},
        // Not followed: the key goes nowhere but the configured address.
        {302, "", D::failedPermanent("the server rejected the report (HTTP 302)")},
        {408, "", D::queued("the server is busy (HTTP 408) — will retry")},
        {503, "", D::queued("the server is busy (HTTP 503) — will retry")},
        {429, "", D::queued("too many reports in a short time — will retry (HTTP 429)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // One answer is scripted per send, so an unexpected second request within a case would
        // also upset the count after the loop.
        server.script({{c.status, c.body}});
        EXPECT_EQ(send(), c.expected);
    }
    // One report per case proves that the transport makes a single attempt: trying again is left
    // to its caller, even for the temporary answers.
    EXPECT_EQ(server.reports().size(), cases.size());

    // A transport error wins over a response that came with it.
    EXPECT_EQ(FeedbackTransport::classifyResponse(std::string("{}"), 200, std::string("timed out")),
              D::queued("network error — timed out"));
    EXPECT_EQ(FeedbackTransport::classifyResponse(std::nullopt, std::nullopt, std::nullopt),
              D::queued("no response from the server"));
}

TEST_F(FeedbackDelivery, StallsAndClosedPortsAreTemporary) {
    // Much longer than the transport's 1 s idle limit (which counts from the last bytes
    // that moved, the request's own included); stopping the server ends the stall.
    server.script({{201, "", 60.0}});
    const auto stalled = send();
    EXPECT_EQ(stalled.kind, ZUVEFeedbackDelivery::Kind::queued);
    EXPECT_EQ(stalled.reason.rfind("network error — ", 0), 0u) << stalled.reason;

    // With the server stopped nothing listens on its port, so the connection itself fails. That
    // must give the same temporary outcome as the stall.
    server.stop();
    const auto refused = send();
    EXPECT_EQ(refused.kind, ZUVEFeedbackDelivery::Kind::queued);
    EXPECT_EQ(refused.reason.rfind("network error — ", 0), 0u) << refused.reason;
    // The reason includes the network error's own text and is shown to the user, so the key must
    // not slip into it.
    EXPECT_EQ(refused.reason.find(server.expectedKey()), std::string::npos);
}

TEST_F(FeedbackDelivery, TheAddressIsTheTrimmedSettingJoinedAsText) {
    // Whitespace is trimmed at both ends, but the slash before the tab stays. Joining it with
    // "/report" as text gives the target "//report", which shows that the path is not normalised.
    defaults.set(feedbackEndpointKey, "  \n" + server.baseURL() + "/\t");
    defaults.set(feedbackIngestKeyKey, " " + server.expectedKey() + "\n");
    EXPECT_EQ(send("{\"x\":\"y\"}"), ZUVEFeedbackDelivery::delivered());
    ASSERT_EQ(server.reports().size(), 1u);
    EXPECT_EQ(server.reports()[0].target, "//report");
    EXPECT_TRUE(server.reports()[0].keyMatches);
    EXPECT_EQ(server.reports()[0].body, "{\"x\":\"y\"}");
}

TEST_F(FeedbackDelivery, WithFeedbackOffNothingIsSentAndTheReportStays) {
    // Plain http to a host that is not loopback counts as not set up, so this replaces the
    // fixture's working address with one that turns feedback off.
    defaults.set(feedbackEndpointKey, "http://feedback.example.com");
    std::optional<ZUVEFeedbackDelivery> outcome;
    // No drain is needed here: the completion runs inside the call when feedback is off. The
    // outcome is queued rather than failed, so the report can still go once the settings are
    // filled in.
    transport.sendReport("{}", [&](ZUVEFeedbackDelivery d) { outcome = d; });
    ASSERT_TRUE(outcome);  // at once, before returning
    EXPECT_EQ(*outcome, ZUVEFeedbackDelivery::queued(FeedbackTransport::notSetUpReason));

    FeedbackKeepalive keepalive(transport);
    // Starting with feedback off must not leave a timer behind, hence the check that it is not
    // running after the drain.
    keepalive.start();
    MainQueue::drain();
    EXPECT_FALSE(keepalive.isRunning());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedbackDelivery, TheKeepaliveGoesNowAndEveryTenMinutesOnOneTimer) {
    // The manual clock is in place before the keepalive starts, so its timer follows advance()
    // rather than real time, and it is destroyed after the keepalive.
    test::ManualClockScope clock;
    server.setHealthStatus(503);
    FeedbackKeepalive keepalive(transport);
    keepalive.start();
    // The second start must change nothing; a second timer or an extra immediate request would
    // make the count below 2 instead of 1.
    keepalive.start();
    MainQueue::drain();
    EXPECT_EQ(server.healthChecks(), 1u);
    // 599 seconds is one short of the 600-second interval, so the count stays at 1 until the next
    // second passes. The last step of 600 shows that the timer repeats, and that the 503 answers
    // do not stop it.
    clock.advance(599);
    EXPECT_EQ(server.healthChecks(), 1u);
    clock.advance(1);
    EXPECT_EQ(server.healthChecks(), 2u);
    clock.advance(600);
    EXPECT_EQ(server.healthChecks(), 3u);
    // The health request needs no identity, so both headers must read as empty here, unlike a
    // report, which carries the key.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/health");
        EXPECT_EQ(r.header("X-Api-Key"), "");
        EXPECT_EQ(r.header("X-Device-Id"), "");
    }
    // An answer other than 200 leaves a trace in the log with its status, and the log must not
    // contain the key.
    const std::string log = test::readFile(FileLogger::shared().logFileURL());
    EXPECT_NE(log.find("feedback keepalive /health non-200: 503"), std::string::npos);
    EXPECT_EQ(log.find(server.expectedKey()), std::string::npos);
}

TEST(FeedbackSettings, FeedbackIsOnOnlyForAKeyAndAnHTTPSOrLoopbackAddress) {
    test::TempDir dir;
    UserDefaults defaults("feedback-settings", dir.path());
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string endpoint;
        std::string key;
        bool on;
    };
    // The host is compared as a whole, so 127.0.0.1.example.com is not loopback although it starts
    // like it. The scheme may be in any letter case, but an address without a scheme or host, or
    // with a space inside the host, turns feedback off, and so does a key of nothing but
    // whitespace.
    const std::vector<Case> cases = {
        {"https://feedback.example.com", key, true},
        {"  https://feedback.example.com/api \n", key, true},
        {"http://127.0.0.1:8080", key, true},
        {"http://localhost:9", key, true},
        {"http://[::1]:9", key, true},
        {"HTTPS://Feedback.Example.com", key, true},
        {"http://feedback.example.com", key, false},  // the key would travel readable
        {"http://127.0.0.1.example.com", key, false},
        {"ftp://127.0.0.1", key, false},
        {"feedback.example.com", key, false},
        {"https://", key, false},
        {"https://exa mple.com", key, false},
        {"", key, false},
        {"https://feedback.example.com", "", false},
        {"https://feedback.example.com", " \t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + " | " + c.key);
        defaults.set(feedbackEndpointKey, c.endpoint);
        defaults.set(feedbackIngestKeyKey, c.key);
        const auto service = configuredFeedbackService(defaults);
        EXPECT_EQ(service.has_value(), c.on);
        // The key is checked only where a service exists; the rows that turn feedback on all use
        // the same key, so one expected value is enough.
        if (service) {
            EXPECT_EQ(service->ingestKey, key);
        }
    }
}

TEST(FeedbackSettings, PackagedSettingsAreFallbacksAndTheDeviceIdIsMadeOnce) {
    test::TempDir dir;
    UserDefaults defaults("feedback-packaged", dir.path() / "config");
    // The extra "other" entry checks that unknown names in the packaged file are ignored and do
    // not become defaults.
    test::writeFile(dir / "feedback.json",
                    "{\"ZUVEFeedbackEndpoint\":\"https://fb.example.org\",\"ZUVEFeedbackIngestKey\":\"k1\",\"other\":1}");
    registerPackagedFeedbackSettings(dir / "feedback.json", defaults);
    // A missing file must be harmless: the values registered from the first file are still there
    // afterwards.
    registerPackagedFeedbackSettings(dir / "absent.json", defaults);
    EXPECT_EQ(feedbackEndpoint(defaults), "https://fb.example.org");
    EXPECT_EQ(feedbackIngestKey(defaults), "k1");
    EXPECT_FALSE(defaults.object("other"));
    defaults.set(feedbackEndpointKey, "https://mine.example.org");  // the user's setting wins
    EXPECT_EQ(feedbackEndpoint(defaults), "https://mine.example.org");
    EXPECT_FALSE(defaults.dictionaryRepresentation().count(feedbackIngestKeyKey));  // never stored

    // An empty stored id counts as no id, so the first call makes a UUID and stores it. The second
    // call must return that same value, or one installation would appear as several devices.
    defaults.set(feedbackDeviceIdKey, "");
    const std::string id = feedbackDeviceId(defaults);
    EXPECT_TRUE(UUID::parse(id));
    EXPECT_EQ(id, defaults.string(feedbackDeviceIdKey));
    EXPECT_EQ(feedbackDeviceId(defaults), id);
}
