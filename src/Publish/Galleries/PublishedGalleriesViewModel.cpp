// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Galleries/PublishedGalleriesViewModel.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "Publish/Galleries/PublishedGalleriesAlerts.h"
#include "Publish/Service/PublishService.h"
#include "Publish/Service/PublishShareOperations.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace alerts = publishedGalleriesAlerts;

namespace {

// Quotation marks for the log lines; alert texts get theirs in the alerts' own file.
constexpr const char* openQuote = "\u201c";
constexpr const char* closeQuote = "\u201d";

}  // namespace

// The object must be owned by a shared_ptr: its callbacks reach it through weak_from_this(), which
// would otherwise be empty and turn each of them into a no-op.
std::shared_ptr<PublishedGalleriesViewModel> PublishedGalleriesViewModel::make(
    std::shared_ptr<PublishedGalleryStore> store, std::shared_ptr<PublishService> service, Environment environment) {
    return std::make_shared<PublishedGalleriesViewModel>(CreationKey{}, std::move(store), std::move(service),
                                                         std::move(environment));
}

PublishedGalleriesViewModel::PublishedGalleriesViewModel(CreationKey, std::shared_ptr<PublishedGalleryStore> store,
                                                         std::shared_ptr<PublishService> service,
                                                         Environment environment)
    : store_(std::move(store)), service_(std::move(service)), environment_(std::move(environment)) {
    // Null when the service does not offer share operations; changing link access, inviting and
    // republishing then return without doing anything. The pointer is borrowed from service_,
    // which keeps the object alive.
    shareOperations_ = dynamic_cast<PublishShareOperations*>(service_.get());
}

PublishedGalleriesViewModel::~PublishedGalleriesViewModel() {
    // The waiting timer holds the same flag and checks it before anything else.
    if (copiedResetTask_) *copiedResetTask_->cancelled = true;
}

// True while the entry is being unpublished or republished. The start methods set these marks and
// the completion handlers take them away.
bool PublishedGalleriesViewModel::isBusy(const PublishedGalleryEntry& entry) const {
    return unpublishingIDs->count(entry.id) > 0 || republishing->count(entry.id) > 0;
}

void PublishedGalleriesViewModel::setError(const std::string& id, const std::string& text) {
    errors.modify([&](auto& map) { map[id] = text; });
}

void PublishedGalleriesViewModel::clearError(const std::string& id) {
    // Leaves early so that the observable map is not modified when there is nothing to erase.
    if (!errors->count(id)) return;
    errors.modify([&](auto& map) { map.erase(id); });
}

// Without a presenter the alert is dropped and the answer is never called, so an action waiting
// for confirmation does not start.
void PublishedGalleriesViewModel::present(const PublishedGalleriesAlert& alert,
                                          PublishedGalleriesAlertPresenter::Answer answer) {
    if (!environment_.alerts) return;
    // The window is held weakly. Locking it keeps it alive during the call, and a closed or hidden
    // one gives an application-modal alert instead of a sheet.
    const auto shown = window.lock();
    PublishedGalleriesAlertWindow* sheetWindow = shown && shown->isVisible() ? shown.get() : nullptr;
    // A missing answer is replaced by an empty function, so the presenter can call it without
    // checking.
    environment_.alerts->present(alert, sheetWindow, answer ? std::move(answer) : [](std::size_t, const std::string&) {});
}

void PublishedGalleriesViewModel::showAlert(const std::string& title, const std::string& message) {
    present(alerts::information(title, message));
}

void PublishedGalleriesViewModel::copyLink(const PublishedGalleryEntry& entry) {
    if (environment_.copyToPasteboard) environment_.copyToPasteboard(entry.link);
    copiedID.set(entry.id);
    // Stops the timer of an earlier copy from clearing the new mark too soon. If the mark lasts T
    // and a second link is copied at T/2, the first timer would otherwise remove the second mark
    // after only half its time.
    if (copiedResetTask_) *copiedResetTask_->cancelled = true;
    CopiedResetTask task;
    // The member and the closure below share one cancelled flag, which is how a later copy or the
    // destructor reaches this timer.
    copiedResetTask_ = task;
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    platform::onMainAfter(platform::Duration(copiedMarkSeconds), [weak, cancelled = task.cancelled] {
        if (*cancelled) return;
        if (auto self = weak.lock()) self->copiedID.set(std::nullopt);
    });
}

void PublishedGalleriesViewModel::setLinkAccess(PublishLinkAccess access, const PublishedGalleryEntry& entry) {
    if (!shareOperations_ || entry.kind != PublishedGalleryKind::iCloudShare || isBusy(entry)) return;
    // An entry whose access is not known has no value here, so the request is sent; only a known,
    // equal setting is skipped.
    if (entry.linkAccess && *entry.linkAccess == access) return;
    clearError(entry.id);
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    shareOperations_->setLinkAccess(access, entry,
                                    [weak, store = store_, entry](Result<PublishedGalleryEntry, PublishError> result) {
                                        if (result) {
                                            // The store is captured strongly, unlike the view
                                            // model, so a successful change is recorded even after
                                            // the window has closed.
                                            store->replace(result.value());
                                            return;
                                        }
                                        const auto self = weak.lock();
                                        if (!self) return;
                                        const std::string text = result.error().errorDescription();
                                        // The error is kept under the entry's id, where it remains
                                        // after the alert is dismissed, until the next action on
                                        // that entry clears it.
                                        self->setError(entry.id, text);
                                        self->present(alerts::linkAccessFailed(entry, text));
                                    });
}

// Runs in two steps, the alert for the address and then the request. The view model is looked up
// again in each, since it may be gone by the time either answers.
void PublishedGalleriesViewModel::invite(const PublishedGalleryEntry& entry) {
    if (!shareOperations_ || entry.kind != PublishedGalleryKind::iCloudShare || isBusy(entry)) return;
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    present(alerts::invite(entry), [weak, entry](std::size_t button, const std::string& fieldText) {
        if (button != 0) return;
        const std::string address = platform::trimmingWhitespaceAndNewlines(fieldText);
        // An answer of only spaces or line breaks trims to nothing and ends here without a request
        // or a message.
        if (address.empty()) return;
        const auto self = weak.lock();
        if (!self || !self->shareOperations_) return;
        self->shareOperations_->invite(address, entry, [weak, entry, address](Result<std::string, PublishError> result) {
            const auto self = weak.lock();
            if (!self) return;
            if (result)
                self->present(alerts::invited(entry, result.value()));
            else
                self->present(alerts::inviteFailed(address, result.error().errorDescription()));
        });
    });
}

// Only web galleries can be turned into shares. Nothing is marked busy until the user confirms.
void PublishedGalleriesViewModel::confirmRepublishAsShare(const PublishedGalleryEntry& entry) {
    if (entry.kind != PublishedGalleryKind::webLink || !shareOperations_ || isBusy(entry)) return;
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    present(alerts::republishConfirmation(entry), [weak, entry](std::size_t button, const std::string&) {
        if (button != 0) return;
        if (const auto self = weak.lock()) self->startRepublishAsShare(entry);
    });
}

void PublishedGalleriesViewModel::startRepublishAsShare(const PublishedGalleryEntry& entry) {
    if (!shareOperations_) return;
    // Marks the entry busy before the service is called, with a first text to show until progress
    // arrives.
    republishing.modify([&](auto& map) { map[entry.id] = "Starting\u2026"; });
    clearError(entry.id);
    VT_BLOG(std::string("\u267b\ufe0f REPUBLISH: asked for ") + openQuote + entry.title + closeQuote + " (" +
            entry.id + ")");
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    shareOperations_->migrateToShare(
        entry,
        [weak, id = entry.id](std::string progress) {
            if (const auto self = weak.lock()) self->republishing.modify([&](auto& map) { map[id] = std::move(progress); });
        },
        [weak, store = store_, entry](Result<RepublishResult, PublishError> result) {
            auto self = weak.lock();
            // Done before looking at the result, so the entry stops being busy after success and
            // failure alike.
            if (self) self->republishing.modify([&](auto& map) { map.erase(entry.id); });
            if (!result) {
                if (!self) return;
                const std::string text = result.error().errorDescription();
                self->setError(entry.id, text);
                self->present(alerts::republishFailed(entry, text));
                return;
            }
            const RepublishResult& done = result.value();
            // The new share is stored before the old entry is removed, so the list is not left
            // without the gallery in between. This happens even when the view model is gone.
            store->upsert(done.entry);
            // legacyStillOnline holds the reason when the public copy could not be removed. The
            // old entry is then kept beside the new one, because it is what a later unpublish
            // needs.
            if (!done.legacyStillOnline) {
                store->remove(entry.id, PublishedGalleryStore::RemovalReason::republishedAsShare);
                if (self) self->present(alerts::republishedOldCopyRemoved(entry));
                return;
            }
            if (!self) return;
            self->setError(entry.id, *done.legacyStillOnline);
            self->present(alerts::republishedOldCopyStillOnline(entry, *done.legacyStillOnline));
        });
}

// Open to both kinds of gallery, as unpublishing belongs to the service itself and not to its
// share operations.
void PublishedGalleriesViewModel::confirmUnpublish(const PublishedGalleryEntry& entry) {
    if (unpublishingIDs->count(entry.id)) return;
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    present(alerts::unpublishConfirmation(entry), [weak, entry](std::size_t button, const std::string&) {
        if (button != 0) return;
        if (const auto self = weak.lock()) self->startUnpublish(entry);
    });
}

// Called only after confirmation. It marks the entry, clears its old error and hands it to the
// service; the store is left alone until the service reports success.
void PublishedGalleriesViewModel::startUnpublish(const PublishedGalleryEntry& entry) {
    unpublishingIDs.modify([&](auto& ids) { ids.insert(entry.id); });
    clearError(entry.id);
    VT_BLOG(std::string("\U0001F5D1\ufe0f UNPUBLISH: asked for ") + openQuote + entry.title + closeQuote + " (" +
            entry.id + ", " + std::to_string(entry.photoCount) + " photos)");
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    service_->unpublish(entry, [weak, store = store_, entry](Result<void, PublishError> result) {
        const auto self = weak.lock();
        // Must come before the failure alert: its "Remove from List Only" button leads to
        // removeFromListOnly(), which refuses an entry that is still busy.
        if (self) self->unpublishingIDs.modify([&](auto& ids) { ids.erase(entry.id); });
        if (result) {
            if (self) self->clearError(entry.id);
            // Runs with or without a view model, so a gallery taken offline does not linger in the
            // list.
            store->remove(entry.id, PublishedGalleryStore::RemovalReason::unpublishedFromList);
            return;
        }
        const std::string text = result.error().errorDescription();
        // With no view model left there is nowhere to show the error, so it is only logged and the
        // entry stays in the store.
        if (!self) {
            VT_BLOG(std::string("\u26a0\ufe0f UNPUBLISH: ") + openQuote + entry.title + closeQuote +
                    " failed with the window closed \u2014 it stays in the list: " + text);
            return;
        }
        self->setError(entry.id, text);
        self->showUnpublishFailure(entry, text);
    });
}

void PublishedGalleriesViewModel::showUnpublishFailure(const PublishedGalleryEntry& entry, const std::string& failure) {
    std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
    present(alerts::unpublishFailed(entry, failure), [weak, entry](std::size_t button, const std::string&) {
        if (button != 1) return;
        // Passes true because the failure alert has already explained that the gallery stays
        // online; a second confirmation is skipped.
        if (const auto self = weak.lock()) self->removeFromListOnly(entry, true);
    });
}

// Calls itself once: without confirmation it only shows the alert, and button 0 comes back with
// confirmed set. The busy check therefore runs again after the wait, which stops an entry that
// became busy while the alert was open.
void PublishedGalleriesViewModel::removeFromListOnly(const PublishedGalleryEntry& entry, bool confirmed) {
    if (isBusy(entry)) return;
    if (!confirmed) {
        std::weak_ptr<PublishedGalleriesViewModel> weak = weak_from_this();
        present(alerts::removeFromListConfirmation(entry), [weak, entry](std::size_t button, const std::string&) {
            if (button != 0) return;
            if (const auto self = weak.lock()) self->removeFromListOnly(entry, true);
        });
        return;
    }
    VT_BLOG(std::string("\U0001F5D1\ufe0f UNPUBLISH: ") + openQuote + entry.title + closeQuote + " (" + entry.id +
            ") taken ONLY off the local list \u2014 it stays online");
    clearError(entry.id);
    // Only the local store changes and the service is not called. The reason tells this removal
    // apart from a real unpublish.
    store_->remove(entry.id, PublishedGalleryStore::RemovalReason::forgottenLocally);
}

}  // namespace vt
