// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"
#include "Publish/Store/PublishedGalleryStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class PublishService;
class WebPublishActivity;

// Publishing to the public web without the publish window: ⌘J publishes the selection as one
// page, or offers to withdraw the pages when all of it is online already; ⌘B opens the page
// holding the selection; "Open Web Page" and "Copy Web Link" give one photo a page of its
// own. One quick operation at a time (the in-flight flag); a refusal is a beep. Main thread.
class QuickWebPublish : public std::enable_shared_from_this<QuickWebPublish> {
public:
    using URL = std::filesystem::path;
    using Identity = PublishedGalleryStore::PhotoIdentity;

    // The texts of an alert: the ⌘J withdrawal question, whose buttons are "Unpublish"
    // (destructive) and "Cancel", which Return presses, or a failure with one "OK" button.
    struct Alert {
        std::string messageText;
        std::string informativeText;
    };
    using Confirmation = Alert;

    // What the commands reach; unset entries take the process-wide ones (the shared service,
    // gallery list and upload activity, the edit history's asset IDs, the workspace's URL
    // opening). Without `confirm` a withdrawal is never confirmed.
    struct Environment {
        PublishService* service = nullptr;
        PublishedGalleryStore* store = nullptr;
        WebPublishActivity* activity = nullptr;
        std::function<std::optional<std::string>(const URL&)> assetID;
        std::function<void()> beep;
        // Clears the general pasteboard and puts the text on it.
        std::function<void(const std::string&)> copyToPasteboard;
        std::function<void(const std::string&)> openURL;
        // Asks; the answer is true for "Unpublish".
        std::function<void(const Confirmation&, std::function<void(bool)>)> confirm;
        // Tells that a publication or withdrawal failed; the commands run without a window of
        // their own, so a beep alone would say nothing of what went wrong.
        std::function<void(const Alert&)> showFailure;
    };

    static QuickWebPublish& shared();
    static std::shared_ptr<QuickWebPublish> make(Environment environment);
    void setEnvironment(Environment environment) { environment_ = std::move(environment); }
    // Whether a desktop can ask and tell: a question and a failure alert are set.
    bool hasDesktopEnvironment() const { return environment_.confirm && environment_.showFailure; }

    void quickWebPublishToggle(const std::vector<URL>& urls);
    void openPublishedWebPage(const std::vector<URL>& urls);
    void openPhotoWebPage(const URL& url);
    void copyPhotoWebLink(const URL& url);
    // The photo's single-photo link, published first when it has none; nothing on failure.
    void withSinglePhotoWebLink(const URL& url, std::function<void(std::optional<std::string>)> action);

    bool inFlight() const { return inFlight_; }

    static Confirmation withdrawalConfirmation(const std::vector<PublishedGalleryEntry>& galleries);
    static Alert publishFailure(const std::string& title, const PublishError& error);
    static Alert singlePhotoFailure(const URL& url, const PublishError& error);
    // Failures: each gallery that stayed online with its error text.
    static Alert withdrawalFailure(const std::vector<std::pair<PublishedGalleryEntry, PublishError>>& failures);
    Identity identityOf(const URL& url) const;

private:
    struct CreationKey {
        explicit CreationKey() = default;
    };

public:
    QuickWebPublish(CreationKey, Environment environment);

private:
    void withdraw(const std::vector<PublishedGalleryEntry>& galleries);
    void publishQuickly(const std::vector<URL>& urls);
    void beep() const;
    // Beeps and shows the alert.
    void fail(const Alert& alert) const;
    // The injected opener, else the desktop's.
    void openLink(const std::string& link) const;
    PublishService& service() const;
    PublishedGalleryStore& store() const;
    WebPublishActivity& activity() const;

    Environment environment_;
    bool inFlight_ = false;
};

}  // namespace vt
