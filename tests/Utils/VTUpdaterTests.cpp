// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Updater/VTUpdater.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Updater/UpdateFeed.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace vt {
namespace {

using platform::HTTPRequest;
using platform::HTTPResponse;
using State = UpdateStatus::State;

// Reads the version from the running bundle, so the "same version" case holds whatever number the
// build carries. A missing key or a value that is not text gives an empty string.
std::string installedVersion() {
    const auto info = platform::Bundle::infoDictionary();
    const auto it = info.find("CFBundleShortVersionString");
    return it == info.end() ? std::string() : it->second.stringOr("");
}

// Drives an updater without network or waiting: the test moves the clock by hand, the fetch
// function notes each request and returns `response`, and log lines are kept with their origin.
// Set the feed address and `response` before the check that should use them.
class VTUpdaterTest : public testing::Test {
protected:
    struct Logged {
        std::string message;
        bool userInitiated;
    };

    // Returned as a temporary, the updater is built directly in the caller's variable. Its
    // callbacks capture the fixture, so it must not outlive the test.
    VTUpdater makeUpdater() {
        return VTUpdater(
            defaults,
            [this](const HTTPRequest& request) -> Result<HTTPResponse> {
                // The lock lets a fetch run on another thread while the test asks for the count.
                std::lock_guard lock(mutex);
                requests.push_back(request);
                return response;
            },
            [this](const std::string& message, bool userInitiated) { logged.push_back({message, userInitiated}); });
    }

    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    // Declared before `defaults`, which is initialised from its path.
    test::TempDir dir;
    test::ManualClockScope clock;
    platform::UserDefaults defaults{"test.updater", dir.path()};
    std::mutex mutex;
    std::vector<HTTPRequest> requests;
    // Version 0 is not newer than the installed one, so a test that leaves this alone ends in
    // `upToDate`.
    Result<HTTPResponse> response = HTTPResponse{200, {}, R"({"version": "0"})"};
    std::vector<Logged> logged;
};

TEST_F(VTUpdaterTest, BackgroundCheckRunsEvery180SecondsAfterCreation) {
    defaults.set(VTUpdater::feedURLKey, "https://updates.example.org/vantrel.json");
    VTUpdater updater = makeUpdater();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    int answers = 0;  // the background checks answer nobody
    updater.setUserCheckAnswer([&answers](const UpdateStatus&) { ++answers; });

    // Stops half a second short of the interval: 179.5 gives no request, 180 the first, 359.5
    // still one and 360 the second. The first check thus waits a full interval instead of running
    // at creation.
    clock.advance(179.5);
    EXPECT_EQ(requestCount(), 0u);
    clock.advance(0.5);
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests[0].url, "https://updates.example.org/vantrel.json");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].timeoutSeconds, 30);
    clock.advance(179.5);
    EXPECT_EQ(requestCount(), 1u);
    clock.advance(0.5);
    EXPECT_EQ(requestCount(), 2u);

    ASSERT_EQ(logged.size(), 2u);
    EXPECT_FALSE(logged[0].userInitiated);
    EXPECT_EQ(updater.status().get().state, State::upToDate);
    EXPECT_EQ(answers, 0);
}

TEST_F(VTUpdaterTest, CheckReportsWhatTheFeedSays) {
    struct Case {
        const char* name;
        std::optional<std::string> feedURL;
        Result<HTTPResponse> response;
        // False when the address is missing or turned away, in which case no request may go out.
        bool fetches;
        UpdateStatus expected;
    };
    const std::string installed = installedVersion();
    const auto ok = [](std::string body) { return Result<HTTPResponse>(HTTPResponse{200, {}, std::move(body)}); };
    const std::string feed = "https://updates.example.org/vantrel.json";
    // The "newer version" row writes its scheme in capitals to show that case does not matter
    // there. In the "local file" row the scheme is refused before any fetch, so its prepared
    // response goes unused.
    const std::vector<Case> cases = {
        {"no feed", std::nullopt, ok("{}"), false, {State::noFeed, "", "Updates: no feed configured"}},
        {"empty feed", "", ok("{}"), false, {State::noFeed, "", "Updates: no feed configured"}},
        {"same version", feed, ok(R"({"version": ")" + installed + R"("})"), true,
         {State::upToDate, installed, "Vantrel is up to date"}},
        {"newer version", "HTTPS://updates.example.org/vantrel.json",
         ok(R"({"version": "99999.1", "url": "https://example.org/v", "sha256": "00"})"), true,
         {State::available, "99999.1", "Vantrel 99999.1 is available"}},
        {"network error", feed, Result<HTTPResponse>(Error{7, "could not connect"}), true,
         {State::failed, "", "Update check failed: could not connect"}},
        {"HTTP error", feed, Result<HTTPResponse>(HTTPResponse{404, {}, "missing"}), true,
         {State::failed, "", "Update check failed: the feed answered HTTP 404"}},
        {"not JSON", feed, ok("<html>"), true, {State::failed, "", "Update check failed: the feed is not valid JSON"}},
        {"no version", feed, ok(R"({"url": "https://example.org/v"})"), true,
         {State::failed, "", "Update check failed: the feed names no version"}},
        {"local file", "file:///etc/passwd", ok("{}"), false,
         {State::failed, "",
          "Update check failed: the feed address is not an http or https address: file:///etc/passwd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.feedURL) {
            defaults.set(VTUpdater::feedURLKey, *c.feedURL);
        } else {
            // Removes the address left by an earlier row; the "no feed" case needs the key to be
            // absent.
            defaults.remove(VTUpdater::feedURLKey);
        }
        response = c.response;
        requests.clear();
        logged.clear();
        // A new updater for each row starts with a fresh status, so no result carries over from
        // the row before.
        VTUpdater updater = makeUpdater();
        std::vector<UpdateStatus> answers;
        updater.setUserCheckAnswer([&answers](const UpdateStatus& status) { answers.push_back(status); });

        updater.checkForUpdates();
        if (c.fetches) {
            // The outcome is delivered on the main queue, so the status stays at `checking` until
            // the queue is drained. Rows without a fetch are left out of this check.
            EXPECT_EQ(updater.status().get().state, State::checking);
        }
        platform::MainQueue::drain();

        EXPECT_EQ(requestCount(), c.fetches ? 1u : 0u);
        EXPECT_EQ(updater.status().get(), c.expected);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].userInitiated);
        // Looks for the text anywhere in the line, so the log may add something around it.
        EXPECT_NE(logged[0].message.find("UPDATER: " + c.expected.text), std::string::npos) << logged[0].message;
        // The user hears the outcome once, "no feed configured" included.
        EXPECT_EQ(answers, std::vector<UpdateStatus>{c.expected});
    }
}

TEST_F(VTUpdaterTest, InstallOnQuitRunsOnTheNextMainQueueTurn) {
    VTUpdater updater = makeUpdater();
    bool installed = false;
    // The handler is only queued here, which is why the flag is still false after the call. It
    // captures a local by reference, so the queue must be drained before the test returns.
    EXPECT_TRUE(updater.installOnQuitNotice([&] { installed = true; }));
    EXPECT_FALSE(installed);
    platform::MainQueue::drain();
    EXPECT_TRUE(installed);
}

TEST(VersionCompareTest, ComparesDottedVersionsNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers from left to right: 1.10 beats 1.9 because 10 is greater than 9,
    // and 0.9.10 loses to 0.10 because 9 against 10 already decides. Missing parts count as 0, so
    // 1.2 equals 1.2.0, and a suffix such as -beta is ignored.
    for (const Case& c : {Case{"1.2.3", "1.2.3", 0}, Case{"1.10", "1.9", 1}, Case{"1.2", "1.2.0", 0},
                          Case{"2", "1.99.99", 1}, Case{"1.2.3", "1.2.4", -1}, Case{"0.9.10", "0.10", -1},
                          Case{"1.2.3-beta", "1.2.3", 0}, Case{"", "0", 0}, Case{"0.0.1", "", 1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = compareVersions(c.a, c.b);
        // Reduces the result to its sign, so `compareVersions` may return any positive or negative
        // number.
        EXPECT_EQ((result > 0) - (result < 0), c.expected);
    }
}

}  // namespace
}  // namespace vt
