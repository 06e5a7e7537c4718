// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Result.h"
#include "Publish/PublishValues.h"
#include "Publish/Store/PublishedGalleryStore.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class WebPublishActivity;

// Keeps public web galleries in step with develop changes: a photo that stops changing for
// 5 s, and still belongs to a public web gallery, is republished. One republish runs at a
// time, in the order the photos settled. Main thread only.
class WebRepublisher : public std::enable_shared_from_this<WebRepublisher> {
public:
    using URL = std::filesystem::path;
    using Identity = PublishedGalleryStore::PhotoIdentity;
    using Progress = std::function<void(PublishPhase)>;
    using Completion = std::function<void(Result<int, PublishError>)>;

    static constexpr platform::Duration settleDelay{5};

    // What the republisher reaches; unset entries take the process-wide ones.
    struct Services {
        std::function<void(const URL&, Progress, Completion)> republishPhoto;  // the shared service
        std::function<std::optional<std::string>(const URL&)> assetID;        // the edit history
        PublishedGalleryStore* store = nullptr;
        WebPublishActivity* activity = nullptr;
        std::function<void()> beep;  // the system alert sound; unset: silent
    };

    static WebRepublisher& shared();
    static std::shared_ptr<WebRepublisher> make(Services services);

    // The views' system alert sound, played when a republish fails.
    void setAlertSound(std::function<void()> beep) { services_.beep = std::move(beep); }
    bool hasAlertSound() const { return bool(services_.beep); }

    // Restarts the photo's wait. Returns at once.
    void noteDevelopChanged(const URL& url);

    // What the republisher holds now, for tests and the launch check.
    bool isWaiting(const URL& url) const;
    std::vector<URL> queued() const;
    bool isRunning() const { return running_; }

    // Membership of the photo in any public web gallery, read from the list now.
    bool isMember(const Identity& identity) const;
    // Standardized path, asset ID (upper-case UUID text) and file name.
    Identity identityOf(const URL& url) const;

private:
    struct CreationKey {
        explicit CreationKey() = default;
    };

public:
    WebRepublisher(CreationKey, Services services);

private:
    void enqueue(const URL& url, const Identity& identity, std::uint64_t wait);
    void pump();
    void process(const URL& url, const Identity& identity);
    void finish(const URL& url, const Result<int, PublishError>& result);
    // Looks the identity up off the main thread and hands it back there.
    void withIdentity(const URL& url, std::function<void(const Identity&)> then);
    PublishedGalleryStore& store() const;
    WebPublishActivity& activity() const;

    Services services_;
    // The current wait of each photo, by standardized path; a newer wait replaces the number.
    std::map<std::string, std::uint64_t> debounce_;
    std::uint64_t nextWait_ = 1;
    std::deque<URL> queue_;
    bool running_ = false;
};

}  // namespace vt
