// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Updater/VTUpdater.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Utils/Logging/Log.h"
#include "Utils/Updater/UpdateFeed.h"

namespace vt {

using platform::HTTPRequest;
using platform::HTTPResponse;

namespace {

// Checks a configured feed address for a newer version and reports the outcome as a status, a log
// line and, for checks the user asked for, a callback. A timer or checkForUpdates starts
// State::check on the main thread, which ends early when the address is missing or not HTTP.
// Otherwise the fetch and comparison run on a serial queue, and the result returns to the main
// thread, where publish hands it out. The status and callback live in a shared State that pending
// work holds only weakly, so destroying the updater drops late results.
bool startsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Anything else (file:, ftp:, …) would let the feed address reach local files.
bool isHTTPAddress(const std::string& address) {
    return startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://");
}

// Without the key the result is empty, which compares as version 0, so a feed version such as
// "0.1" then counts as newer.
std::string installedVersion() {
    const ValueMap info = platform::Bundle::infoDictionary();
    const auto it = info.find("CFBundleShortVersionString");
    return it == info.end() ? std::string() : it->second.stringOr("");
}

UpdateStatus failed(const std::string& reason) {
    return {UpdateStatus::State::failed, "", "Update check failed: " + reason};
}

// Runs on the updater queue.
UpdateStatus evaluateFeed(const VTUpdater::FeedFetcher& fetch, const std::string& address,
                          const std::string& installed) {
    HTTPRequest request;
    request.url = address;
    request.timeoutSeconds = VTUpdater::feedTimeout;
    const auto response = fetch(request);
    if (!response) {
        const std::string& message = response.error().message;
        return failed(message.empty() ? "the feed could not be reached" : message);
    }
    // Only 200 to 299 passes; any other status ends the check before its body is parsed as a feed.
    if (response->status < 200 || response->status >= 300)
        return failed("the feed answered HTTP " + std::to_string(response->status));
    const auto feed = parseUpdateFeed(response->body);
    if (!feed) return failed(feed.error().message);
    // Only a strictly newer feed counts as available. With 1.3 installed, a feed at 1.2 or 1.3.0
    // reports up to date, and the status still carries the feed's version.
    if (compareVersions(feed->version, installed) > 0)
        return {UpdateStatus::State::available, feed->version, "Vantrel " + feed->version + " is available"};
    return {UpdateStatus::State::upToDate, feed->version, "Vantrel is up to date"};
}

const char* marker(UpdateStatus::State state) {
    switch (state) {
        case UpdateStatus::State::upToDate: return "✅";
        case UpdateStatus::State::available: return "🆕";
        case UpdateStatus::State::failed: return "❌";
        case UpdateStatus::State::noFeed: return "ℹ️";
        default: return "🔄";
    }
}

}  // namespace

// Held by shared_ptr so that the timer and queued blocks can keep weak references and find out
// whether the updater still exists.
struct VTUpdater::State : std::enable_shared_from_this<State> {
    platform::UserDefaults* defaults = nullptr;
    FeedFetcher fetch;
    LogSink log;
    platform::QueuePtr queue;
    std::unique_ptr<platform::DispatchTimer> pulse;
    bool automaticallyChecks = false;
    platform::Published<UpdateStatus> status;
    std::function<void(const UpdateStatus&)> userCheckAnswer;

    // On the main thread.
    void check(bool userInitiated) {
        // Read again for each check, so a changed address takes effect at the next one without a
        // restart.
        const std::string address = defaults->string(feedURLKey).value_or("");
        if (address.empty()) {
            publish({UpdateStatus::State::noFeed, "", "Updates: no feed configured"}, userInitiated);
            return;
        }
        if (!isHTTPAddress(address)) {
            publish(failed("the feed address is not an http or https address: " + address), userInitiated);
            return;
        }
        // Set directly instead of through publish, so the start of a check reaches neither the log
        // nor the user's callback.
        status.set({UpdateStatus::State::checking, "", "Checking for updates…"});
        std::weak_ptr<State> weak = weak_from_this();
        // The block gets its own copies of the fetcher, address and installed version, taken here
        // on the main thread, so the worker never touches State. As the queue is serial, a user
        // check started during a background one waits for its turn.
        queue->async([weak, fetcher = fetch, address, installed = installedVersion(), userInitiated] {
            UpdateStatus result = evaluateFeed(fetcher, address, installed);
            platform::onMain([weak, result = std::move(result), userInitiated] {
                // Locking on the main thread keeps State alive through publish; if the updater is
                // gone, the result is discarded.
                if (auto state = weak.lock()) state->publish(result, userInitiated);
            });
        });
    }

    // The status is set first, so a log sink or callback that reads it already sees this result.
    // Background checks never reach the callback, even when they fail.
    void publish(const UpdateStatus& result, bool userInitiated) {
        status.set(result);
        if (log) log(std::string(marker(result.state)) + " UPDATER: " + result.text, userInitiated);
        if (userInitiated && userCheckAnswer) userCheckAnswer(result);
    }
};

VTUpdater& VTUpdater::shared() {
    static platform::detail::NoDestructor<VTUpdater> instance(
        platform::UserDefaults::standard(),
        [](const HTTPRequest& request) { return platform::HTTPClient::perform(request); },
        [](const std::string& message, bool userInitiated) {
            if (userInitiated) {
                VT_LOG(message);
            } else {
                VT_BLOG(message);
            }
        });
    return *instance;
}

VTUpdater::VTUpdater(platform::UserDefaults& defaults, FeedFetcher fetch, LogSink log)
    : state_(std::make_shared<State>()) {
    state_->defaults = &defaults;
    state_->fetch = std::move(fetch);
    state_->log = std::move(log);
    state_->queue = platform::DispatchQueue::serial("com.plumbrook.updater", platform::QoS::utility);
    state_->automaticallyChecks = true;

    std::weak_ptr<State> weak = state_;
    // State owns the timer, so a strong reference in its handler would form a cycle and State
    // would never be freed.
    state_->pulse = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak] {
        if (auto state = weak.lock()) state->check(false);
    });
    state_->pulse->schedule(platform::Duration(checkInterval), platform::Duration(checkInterval),
                            platform::Duration(checkLeeway));
}

VTUpdater::~VTUpdater() {
    // Stops further background checks. One already on the queue may still finish its fetch, but
    // its result is dropped unless something else still holds State.
    state_->pulse->cancel();
}

void VTUpdater::checkForUpdates() {
    // On the main thread the check starts at once, so the status has already left its old value
    // when this returns: it shows checking, no feed or a bad address.
    if (platform::MainQueue::isMainThread()) {
        state_->check(true);
        return;
    }
    std::weak_ptr<State> weak = state_;
    // From other threads the check is handed over, because State is read and changed on the main
    // thread only. The weak reference lets the updater go away before the block runs.
    platform::onMain([weak] {
        if (auto state = weak.lock()) state->check(true);
    });
}

bool VTUpdater::installOnQuitNotice(std::function<void()> installNow) {
    platform::onMain(std::move(installNow));
    return true;
}

bool VTUpdater::automaticallyChecksForUpdates() const {
    return state_->automaticallyChecks;
}

platform::Published<UpdateStatus>& VTUpdater::status() {
    return state_->status;
}

void VTUpdater::setUserCheckAnswer(std::function<void(const UpdateStatus&)> answer) {
    state_->userCheckAnswer = std::move(answer);
}

bool VTUpdater::hasUserCheckAnswer() const {
    return bool(state_->userCheckAnswer);
}

}  // namespace vt
