// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/QuickWeb/QuickWebPublish.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Workspace.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Publish/Store/PhotoIdentityOf.h"
#include "Publish/WebPublishActivity.h"
#include "Publish/Window/PublishViewModel.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

// Carries out the quick web commands: publish a selection or withdraw it, open its page, and open
// or copy the link of one photo. quickWebPublishToggle asks the store what is online and continues
// in withdraw or publishQuickly; the link commands look in the store first and may publish a
// single photo through withSinglePhotoWebLink. Publishing and withdrawing share inFlight_, which
// is set before the work starts and cleared when it ends, so only one runs at a time. Results
// arrive in callbacks that update the activity and the store.
QuickWebPublish::QuickWebPublish(CreationKey, Environment environment) : environment_(std::move(environment)) {}

// The object has to be owned by a shared_ptr. Otherwise weak_from_this would yield an empty
// pointer and the callbacks below would return without doing anything.
std::shared_ptr<QuickWebPublish> QuickWebPublish::make(Environment environment) {
    return std::make_shared<QuickWebPublish>(CreationKey(), std::move(environment));
}

QuickWebPublish& QuickWebPublish::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<QuickWebPublish>> instance(make({}));
    return **instance;
}

// A service set in the environment takes precedence over the shared one; store() and activity()
// choose in the same way.
PublishService& QuickWebPublish::service() const {
    return environment_.service ? *environment_.service : CloudKitPublishService::shared();
}

PublishedGalleryStore& QuickWebPublish::store() const {
    return environment_.store ? *environment_.store : PublishedGalleryStore::shared();
}

WebPublishActivity& QuickWebPublish::activity() const {
    return environment_.activity ? *environment_.activity : WebPublishActivity::shared();
}

void QuickWebPublish::beep() const {
    if (environment_.beep) environment_.beep();
}

// Beeps before showing the alert, so that the beep is not held back by a handler that waits for
// the user.
void QuickWebPublish::fail(const Alert& alert) const {
    beep();
    if (environment_.showFailure) environment_.showFailure(alert);
}

void QuickWebPublish::openLink(const std::string& link) const {
    if (environment_.openURL) environment_.openURL(link);
    else (void)platform::Workspace::openURL(link);
}

QuickWebPublish::Identity QuickWebPublish::identityOf(const URL& url) const {
    return photoIdentityOf(url, environment_.assetID);
}

// Names the gallery in the question when there is one, and otherwise gives the count and lists the
// names below. Galleries "A" and "B" with 3 and 4 photos give "Unpublish 2 web galleries?" and "7
// photos in all".
QuickWebPublish::Confirmation QuickWebPublish::withdrawalConfirmation(const std::vector<PublishedGalleryEntry>& galleries) {
    std::int64_t photos = 0;
    std::string names;
    for (const auto& gallery : galleries) {
        // Adds up the galleries' own counts, so a photo that is in two of them is counted twice.
        photos += gallery.photoCount;
        if (!names.empty()) names += ", ";
        names += "\u201C" + gallery.title + "\u201D";
    }
    Confirmation c;
    if (galleries.size() == 1) {
        c.messageText = "Unpublish " + names + "?";
        c.informativeText = "Its " + std::to_string(photos) + " photo" + (photos == 1 ? "" : "s") +
                            " will be removed from the public site. ";
    } else {
        c.messageText = "Unpublish " + std::to_string(galleries.size()) + " web galleries?";
        c.informativeText = names + " \u2014 " + std::to_string(photos) +
                            " photos in all \u2014 will be removed from the public site. ";
    }
    c.informativeText +=
        "Anyone with the link will no longer be able to open it. This can't be undone.\n\n"
        "Everything you have selected is already online: that is why this command would "
        "unpublish instead of publish.";
    return c;
}

QuickWebPublish::Alert QuickWebPublish::publishFailure(const std::string& title, const PublishError& error) {
    return {"Couldn't publish \u201C" + title + "\u201D on the web", error.errorDescription()};
}

QuickWebPublish::Alert QuickWebPublish::singlePhotoFailure(const URL& url, const PublishError& error) {
    return {"Couldn't publish \u201C" + url.filename().string() + "\u201D as a web page", error.errorDescription()};
}

// A single failure puts the gallery's title in the headline and its error below; several give a
// count and one line per gallery. withdraw calls this only with at least one failure.
QuickWebPublish::Alert QuickWebPublish::withdrawalFailure(
    const std::vector<std::pair<PublishedGalleryEntry, PublishError>>& failures) {
    Alert alert;
    if (failures.size() == 1) {
        alert.messageText = "Couldn't unpublish \u201C" + failures.front().first.title + "\u201D";
        alert.informativeText = failures.front().second.errorDescription();
    } else {
        alert.messageText = "Couldn't unpublish " + std::to_string(failures.size()) + " web galleries";
        for (const auto& [gallery, error] : failures) {
            if (!alert.informativeText.empty()) alert.informativeText += "\n";
            alert.informativeText += "\u201C" + gallery.title + "\u201D: " + error.errorDescription();
        }
    }
    alert.informativeText += failures.size() == 1
                                 ? "\n\nThe gallery is still online and stays in Published Galleries, where you "
                                   "can unpublish it again."
                                 : "\n\nThey are still online and stay in Published Galleries, where you can "
                                   "unpublish them again.";
    return alert;
}

// Withdraws when every selected photo is already online and the user agrees, and publishes in all
// other cases. A selection that is only partly online is therefore published as a whole, including
// the photos that are online already.
void QuickWebPublish::quickWebPublishToggle(const std::vector<URL>& urls) {
    if (urls.empty() || inFlight_) {
        beep();
        return;
    }
    // Set before the lookup and the question, so pressing the key again while the confirmation is
    // open only beeps. Every way out from here must clear it: a refused question, the last answer
    // in withdraw or the result in publishQuickly.
    inFlight_ = true;
    std::vector<Identity> identities;
    identities.reserve(urls.size());
    for (const auto& url : urls) identities.push_back(identityOf(url));

    const std::vector<PublishedGalleryEntry> galleries = store().webGalleriesContainingAny(identities);
    if (!galleries.empty()) {
        const auto& online = store().webPublishedPhotos();
        // The photos are checked against all web galleries together, so they may be spread over
        // several. If one photo is in gallery A and another in gallery B, the selection counts as
        // online and both galleries are offered for withdrawal.
        const bool allOnline = std::all_of(identities.begin(), identities.end(), [&](const Identity& identity) {
            return online.matches(identity.path, identity.assetID, identity.name);
        });
        if (allOnline) {
            std::weak_ptr<QuickWebPublish> weak = weak_from_this();
            // The answer may come after this method has returned, so the galleries are copied into
            // it. The weak pointer keeps an open question from holding this object alive.
            auto answer = [weak, galleries](bool unpublish) {
                auto self = weak.lock();
                if (!self) return;
                if (unpublish) {
                    self->withdraw(galleries);
                    return;
                }
                self->inFlight_ = false;
                VT_BLOG("⚡️ Ctrl+J: unpublishing cancelled by the user");
            };
            // With no way to ask, the answer counts as a refusal: nothing is withdrawn without
            // consent, and inFlight_ is cleared.
            if (environment_.confirm) environment_.confirm(withdrawalConfirmation(galleries), std::move(answer));
            else answer(false);
            return;
        }
    }
    publishQuickly(urls);
}

// Unpublishes whole galleries, including photos that were not selected. The list must not be
// empty, because inFlight_ is cleared only in a callback and an empty list would never produce
// one.
void QuickWebPublish::withdraw(const std::vector<PublishedGalleryEntry>& galleries) {
    VT_BLOG("⚡️ Ctrl+J unpublish: unpublishing " + std::to_string(galleries.size()) + " web gallery(ies) (silently)");
    struct Pending {
        std::size_t outstanding;
        std::vector<std::pair<PublishedGalleryEntry, PublishError>> failures;
    };
    // The full count is set before the first request, so a service that answers at once cannot end
    // the withdrawal early. The callbacks share this plain counter and list, so they must not run
    // at the same time.
    auto pending = std::make_shared<Pending>(Pending{galleries.size(), {}});
    std::weak_ptr<QuickWebPublish> weak = weak_from_this();
    for (const auto& gallery : galleries) {
        service().unpublish(gallery, [weak, gallery, pending](Result<void, PublishError> result) {
            auto self = weak.lock();
            if (!self) return;
            if (result) {
                // Each gallery leaves the store as soon as its own removal succeeds; one that
                // fails stays listed and can be tried again.
                self->store().remove(gallery.id, PublishedGalleryStore::RemovalReason::unpublishedByToggle);
                VT_BLOG("⚡️ Ctrl+J unpublish: \u201C" + gallery.title + "\u201D unpublished");
            } else {
                pending->failures.emplace_back(gallery, result.error());
                VT_BLOG("⚡️ Ctrl+J unpublish of \u201C" + gallery.title + "\u201D failed: " +
                        result.error().errorDescription());
            }
            // With three galleries the counter goes 3, 2, 1, 0, and only the third answer passes
            // this line, in whatever order the answers come.
            if (--pending->outstanding > 0) return;
            self->inFlight_ = false;
            // One alert for the whole withdrawal, once every gallery has answered.
            if (!pending->failures.empty()) self->fail(withdrawalFailure(pending->failures));
        });
    }
}

// Expects inFlight_ to be set by the caller and clears it when the result arrives.
void QuickWebPublish::publishQuickly(const std::vector<URL>& urls) {
    const std::string title = PublishViewModel::defaultTitle(urls);
    VT_BLOG("⚡️ Ctrl+J publish: " + std::to_string(urls.size()) + " photos → web page (silently)");
    // Begins the activity before the request, because progress for these photos may be reported as
    // soon as publish is called.
    activity().begin(urls);
    std::weak_ptr<QuickWebPublish> weak = weak_from_this();
    service().publish(
        title, urls, PublishSizeOption::web, PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb,
        [weak, urls](std::size_t index, PublishPhase phase) {
            auto self = weak.lock();
            // The service reports photos by position, which is valid only for this same list in
            // the same order; a position past its end is ignored.
            if (self && index < urls.size()) self->activity().update(urls[index], phase);
        },
        [weak, urls, title](Result<PublishedGalleryEntry, PublishError> result) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared ahead of the handlers below, so a command started from one of them is not
            // refused as busy.
            self->inFlight_ = false;
            if (!result) {
                self->activity().endFailed(urls, result.error().errorDescription());
                VT_BLOG("⚡️ Ctrl+J publish failed: " + result.error().errorDescription());
                self->fail(publishFailure(title, result.error()));
                return;
            }
            self->activity().end(urls);
            // The entry is stored before the link is copied, so the gallery is already known when
            // the user pastes the link.
            self->store().upsert(*result);
            if (self->environment_.copyToPasteboard) self->environment_.copyToPasteboard(result->link);
            VT_BLOG("⚡️ Ctrl+J publish: online — link on the clipboard: " + result->link);
        });
}

// Tries three things in order: a stored page that holds the entire selection, then, for one photo,
// its own link, which may first have to be published, and finally a beep for several photos
// without a common page.
void QuickWebPublish::openPublishedWebPage(const std::vector<URL>& urls) {
    if (urls.empty()) {
        beep();
        return;
    }
    std::vector<Identity> identities;
    for (const auto& url : urls) identities.push_back(identityOf(url));
    if (const auto gallery = store().webGalleryContainingAll(identities)) {
        VT_BLOG("🌐 Ctrl+B: opening \u201C" + gallery->title + "\u201D (" + gallery->id + ") — " + gallery->link);
        openLink(gallery->link);
        return;
    }
    if (urls.size() == 1) {
        std::weak_ptr<QuickWebPublish> weak = weak_from_this();
        withSinglePhotoWebLink(urls.front(), [weak](std::optional<std::string> link) {
            auto self = weak.lock();
            if (!self || !link) return;
            VT_BLOG("🌐 Ctrl+B: opening the single link — " + *link);
            self->openLink(*link);
        });
        return;
    }
    VT_BLOG("🌐 Ctrl+B: the " + std::to_string(urls.size()) + " selected photos are not all on one published " +
            "page — nothing to open (Ctrl+J publishes them)");
    beep();
}

// Passes the photo's link to action: at once if the store has it, or later, after publishing the
// photo as a gallery of its own. A busy state or a failed publish gives nullopt. The store is
// asked before inFlight_ is checked, so a known link is available even while another publish is
// running.
void QuickWebPublish::withSinglePhotoWebLink(const URL& url, std::function<void(std::optional<std::string>)> action) {
    if (auto link = store().singlePhotoWebLink(identityOf(url))) {
        action(std::move(link));
        return;
    }
    if (inFlight_) {
        beep();
        action(std::nullopt);
        return;
    }
    inFlight_ = true;
    activity().begin({url});
    const std::string title = PublishViewModel::defaultTitle({url});
    VT_BLOG("⚡️ single link: publishing " + url.filename().string() + " as a single photo");
    std::weak_ptr<QuickWebPublish> weak = weak_from_this();
    service().publish(
        title, {url}, PublishSizeOption::web, PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb,
        [weak, url](std::size_t, PublishPhase phase) {
            // The index is not needed, since the request holds just this one photo.
            if (auto self = weak.lock()) self->activity().update(url, phase);
        },
        [weak, url, action = std::move(action)](Result<PublishedGalleryEntry, PublishError> result) {
            auto self = weak.lock();
            if (!self) return;
            self->inFlight_ = false;
            if (!result) {
                self->activity().endFailed({url}, result.error().errorDescription());
                VT_BLOG("⚡️ single link failed: " + result.error().errorDescription());
                // The failure is reported here, before action runs, so callers can simply stop
                // when they receive no link.
                self->fail(singlePhotoFailure(url, result.error()));
                action(std::nullopt);
                return;
            }
            self->activity().end({url});
            self->store().upsert(*result);
            action(result->link);
        });
}

void QuickWebPublish::openPhotoWebPage(const URL& url) {
    std::weak_ptr<QuickWebPublish> weak = weak_from_this();
    // The link may arrive long after this call, once the photo has been published, so the callback
    // checks that the object still exists.
    withSinglePhotoWebLink(url, [weak](std::optional<std::string> link) {
        auto self = weak.lock();
        if (!self || !link) return;
        self->openLink(*link);
    });
}

// Leaves the clipboard unchanged when there is no link; withSinglePhotoWebLink has already
// signalled the reason with a beep or an alert.
void QuickWebPublish::copyPhotoWebLink(const URL& url) {
    std::weak_ptr<QuickWebPublish> weak = weak_from_this();
    withSinglePhotoWebLink(url, [weak](std::optional<std::string> link) {
        auto self = weak.lock();
        if (self && link && self->environment_.copyToPasteboard) self->environment_.copyToPasteboard(*link);
    });
}

}  // namespace vt
