// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Publish/Galleries/PublishedGalleriesAlert.h"
#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vt {

class PublishService;
class PublishShareOperations;
class PublishedGalleryStore;

// The model behind the Published Galleries window: the actions on one published gallery
// (copy its link, change who can open a share, invite, republish a legacy web gallery as a
// share, unpublish, forget it locally), their confirmations and alerts, and the per-gallery
// state the rows show. Main thread only.
//
// Service completions hold the store strongly and the model weakly: a result that arrives
// after the window closed still changes the list, but no state and no alert.
class PublishedGalleriesViewModel : public std::enable_shared_from_this<PublishedGalleriesViewModel> {
public:
    static constexpr double copiedMarkSeconds = 1.5;
    static constexpr const char* invitePlaceholder = "name@example.com";

    struct Environment {
        std::shared_ptr<PublishedGalleriesAlertPresenter> alerts;
        // Clears the general pasteboard and puts the text on it as plain text.
        std::function<void(const std::string& text)> copyToPasteboard;
    };

    // The share operations are used only when the service also offers them.
    static std::shared_ptr<PublishedGalleriesViewModel> make(std::shared_ptr<PublishedGalleryStore> store,
                                                             std::shared_ptr<PublishService> service,
                                                             Environment environment);
    ~PublishedGalleriesViewModel();
    PublishedGalleriesViewModel(const PublishedGalleriesViewModel&) = delete;
    PublishedGalleriesViewModel& operator=(const PublishedGalleriesViewModel&) = delete;

    platform::Published<std::set<std::string>> unpublishingIDs;
    platform::Published<std::map<std::string, std::string>> republishing;
    platform::Published<std::map<std::string, std::string>> errors;
    platform::Published<std::optional<std::string>> copiedID;
    // The window the alerts attach to as sheets while it is visible.
    std::weak_ptr<PublishedGalleriesAlertWindow> window;

    PublishedGalleryStore& store() const { return *store_; }
    bool hasShareOperations() const { return shareOperations_ != nullptr; }

    bool isBusy(const PublishedGalleryEntry& entry) const;
    void copyLink(const PublishedGalleryEntry& entry);
    void setLinkAccess(PublishLinkAccess access, const PublishedGalleryEntry& entry);
    void invite(const PublishedGalleryEntry& entry);
    void confirmRepublishAsShare(const PublishedGalleryEntry& entry);
    void startRepublishAsShare(const PublishedGalleryEntry& entry);
    void confirmUnpublish(const PublishedGalleryEntry& entry);
    void startUnpublish(const PublishedGalleryEntry& entry);
    void showUnpublishFailure(const PublishedGalleryEntry& entry, const std::string& failure);
    void removeFromListOnly(const PublishedGalleryEntry& entry, bool confirmed);
    void showAlert(const std::string& title, const std::string& message);

private:
    struct CreationKey {
        explicit CreationKey() = default;
    };

public:
    PublishedGalleriesViewModel(CreationKey, std::shared_ptr<PublishedGalleryStore> store,
                                std::shared_ptr<PublishService> service, Environment environment);

private:
    // A pending clear of the copied mark; cancelling it keeps the mark.
    struct CopiedResetTask {
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    void present(const PublishedGalleriesAlert& alert, PublishedGalleriesAlertPresenter::Answer answer = {});
    void setError(const std::string& id, const std::string& text);
    void clearError(const std::string& id);

    std::shared_ptr<PublishedGalleryStore> store_;
    std::shared_ptr<PublishService> service_;
    PublishShareOperations* shareOperations_ = nullptr;  // the same object as service_, when it offers them
    Environment environment_;
    std::optional<CopiedResetTask> copiedResetTask_;
};

}  // namespace vt
