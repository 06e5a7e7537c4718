// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Network/HTTPClient.h"
#include "Platform/Observable/Published.h"
#include "Utils/Updater/UpdateStatus.h"

#include <functional>
#include <memory>
#include <string>

namespace vt::platform {
class UserDefaults;
}

namespace vt {

// Looks for a newer version of the program: a background check every 180 s and the
// user-initiated "Check for Updates…". The feed is the address stored under
// "VTUpdateFeedURL". The updater only reports; it never downloads or runs anything.
// Runs on the main thread; the feed is fetched on its own serial queue.
class VTUpdater {
public:
    static constexpr const char* feedURLKey = "VTUpdateFeedURL";
    static constexpr double checkInterval = 180;  // seconds
    static constexpr double checkLeeway = 20;
    static constexpr double feedTimeout = 30;

    using FeedFetcher = std::function<Result<platform::HTTPResponse>(const platform::HTTPRequest&)>;
    // Where the check reports; `userInitiated` picks the direct log over the buffered one.
    using LogSink = std::function<void(const std::string& message, bool userInitiated)>;

    // The process-wide updater; create it on the main thread.
    static VTUpdater& shared();

    // An updater of its own (tests): its feed address is read from `defaults`, which must
    // outlive it, and `fetch` stands for the network.
    VTUpdater(platform::UserDefaults& defaults, FeedFetcher fetch, LogSink log);
    ~VTUpdater();
    VTUpdater(const VTUpdater&) = delete;
    VTUpdater& operator=(const VTUpdater&) = delete;

    // The user-initiated check (menu item and toolbar button).
    void checkForUpdates();

    // Kept for the shape of an updater that installs on quit: queues the action on the main
    // queue and answers true.
    bool installOnQuitNotice(std::function<void()> installNow);

    bool automaticallyChecksForUpdates() const;
    platform::Published<UpdateStatus>& status();
    // Called on the main thread with the outcome of each check the user asked for, so a
    // window can say what happened (the status line under the command shows only when its
    // menu opens again; a check that finds no feed would otherwise show nothing at all).
    void setUserCheckAnswer(std::function<void(const UpdateStatus&)> answer);
    bool hasUserCheckAnswer() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt
