// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Observable/Published.h"
#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class PublishService;
class PublishedGalleryStore;
class WebPublishActivity;

// What the model reaches outside itself; unset entries take the process-wide ones
// (the buffered logger, the shared gallery list and upload activity). `copyToPasteboard`
// clears the pasteboard and puts the text on it; unset, nothing is copied.
struct PublishViewModelEnvironment {
    std::function<void(const std::string&)> copyToPasteboard;
    std::function<void(const std::string&)> log;
    PublishedGalleryStore* store = nullptr;
    WebPublishActivity* activity = nullptr;
};

// The publish window's model: the photos, the title and access the user chooses, the account
// check, one publish run with per-photo progress and its outcome. Main thread only. The
// service's callbacks hold the model weakly, so it is made shared.
class PublishViewModel : public std::enable_shared_from_this<PublishViewModel> {
public:
    using URL = std::filesystem::path;

    struct State {
        enum class Kind { checking, blocked, ready, publishing, done, failed };
        Kind kind = Kind::checking;
        std::string message;                        // blocked, failed
        bool network = false;                       // failed: the error was a network error
        std::optional<PublishedGalleryEntry> entry; // done

        static State checking() { return {}; }
        static State blocked(std::string message) { return {Kind::blocked, std::move(message), false, {}}; }
        static State ready() { return {Kind::ready, {}, false, {}}; }
        static State publishing() { return {Kind::publishing, {}, false, {}}; }
        static State done(PublishedGalleryEntry entry) { return {Kind::done, {}, false, std::move(entry)}; }
        static State failed(std::string message, bool network) { return {Kind::failed, std::move(message), network, {}}; }

        bool operator==(const State&) const = default;
    };

    struct Item {
        std::size_t id = 0;  // the photo's index in `urls`
        URL url;
        PublishPhase phase;
        bool operator==(const Item&) const = default;
    };

    using Environment = PublishViewModelEnvironment;

    static std::shared_ptr<PublishViewModel> create(std::vector<URL> urls, std::optional<std::string> title,
                                                    PublishDestination destination,
                                                    std::shared_ptr<PublishService> service,
                                                    Environment environment = {});

    // The folder name when every photo lies in one folder other than the root, else the
    // first photo's name without extension; empty without photos.
    static std::string defaultTitle(const std::vector<URL>& urls);

    platform::Published<std::string> title;
    platform::Published<PublishLinkAccess> linkAccess{PublishLinkAccess::anyoneWithLink};
    platform::Published<std::vector<Item>> items;
    platform::Published<State> state;
    platform::Published<bool> linkWasCopied{false};

    const std::vector<URL>& urls() const { return urls_; }
    PublishDestination destination() const { return destination_; }
    PublishService& service() const { return *service_; }

    std::optional<PublishedGalleryEntry> doneEntry() const;
    std::size_t uploadedCount() const;

    // Reads the account status; only while checking.
    void checkAccount();
    void publish(PublishSizeOption size);
    // Only when done: the link goes on the pasteboard.
    void copyLink();

    void setPhase(std::size_t index, const PublishPhase& phase);
    void finish(const Result<PublishedGalleryEntry, PublishError>& result);

    PublishViewModel(std::vector<URL> urls, std::optional<std::string> title, PublishDestination destination,
                     std::shared_ptr<PublishService> service, Environment environment);

private:
    void log(const std::string& line) const;

    std::vector<URL> urls_;
    PublishDestination destination_;
    std::shared_ptr<PublishService> service_;
    Environment environment_;
};

}  // namespace vt
