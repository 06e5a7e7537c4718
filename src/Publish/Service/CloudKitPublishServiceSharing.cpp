// SPDX-License-Identifier: GPL-3.0-or-later
// Who may open a share gallery: its link access and the people invited to it.
#include "Publish/Service/CloudKitPublishService.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "Publish/Service/MainThreadDelivery.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

namespace vt {

namespace {

using Permission = cloud::ShareParticipant::Permission;

// Runs `step`; a failure comes back as the error it was thrown with.
template <class T, class Step>
Result<T, PublishFailure> attempt(Step&& step) {
    // The PublishFailure handler stands first so that such an error keeps its code, which mapError
    // works from. Other standard exceptions are reduced to their message, leaving callers a single
    // error type to deal with.
    try {
        return step();
    } catch (const PublishFailure& failure) {
        return failure;
    } catch (const std::exception& other) {
        return PublishFailure(PublishError::underlying(other.what()));
    }
}

}  // namespace

// Asks for the zone before the share, so that a zone that cannot be fetched reports its own error,
// while a zone that exists without a share is reported as wrongGeneration. Public web galleries
// are turned away before any request is made.
cloud::Share CloudKitPublishService::fetchGalleryShare(const PublishedGalleryEntry& entry) {
    if (entry.kind != PublishedGalleryKind::iCloudShare) throw PublishFailure(ServiceError::wrongGeneration());
    const cloud::ZoneID zone = galleryZoneID(entry);
    auto privateDatabase = database(cloud::DatabaseScope::privateScope);
    auto zones = privateDatabase->fetchZonesBlocking({zone});
    // An empty list holds neither a zone nor an error, so it gets an error of its own before
    // front() is used.
    if (zones.empty()) throw PublishFailure(cloud::CloudError(cloud::ErrorCode::internalError, "no answer for the zone"));
    if (!zones.front().result) throw PublishFailure(zones.front().result.error());
    if (!zones.front().result->share) throw PublishFailure(ServiceError::wrongGeneration());
    auto share = privateDatabase->fetchShareBlocking(zone);
    if (!share) throw PublishFailure(share.error());
    return *share;
}

// Sends the same share on each attempt and returns the server's copy from the one that succeeded.
// The callers here ignore that copy and only need the call not to throw.
cloud::Share CloudKitPublishService::saveGalleryShare(const cloud::Share& share, const std::stop_token& stop) {
    auto privateDatabase = database(cloud::DatabaseScope::privateScope);
    cloud::Share saved;
    // A share is saved on its own in this cloud, through the same retrying runner as records.
    withRetries(
        [&]() -> std::optional<PublishFailure> {
            auto result = privateDatabase->saveShareBlocking(share);
            if (!result) return PublishFailure(result.error());
            saved = std::move(*result);
            return std::nullopt;
        },
        stop);
    return saved;
}

// Fetches the current share, changes its public permission and saves it. The gallery list is not
// touched here: the completion receives an updated copy of the entry, and storing it is up to the
// caller.
void CloudKitPublishService::setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry,
                                           EntryCompletion completion) {
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, access, entry = std::move(entry), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        auto saved = attempt<PublishedGalleryEntry>([&] {
            cloud::Share share = self->fetchGalleryShare(entry);
            // For invitedOnly the link alone opens nothing; any other access lets whoever has the
            // link look but not change.
            share.publicPermission = access == PublishLinkAccess::invitedOnly ? Permission::none : Permission::readOnly;
            // Saved even when nothing changed, so the server holds what the caller chose.
            (void)self->saveGalleryShare(share);
            // Copied only after the save has gone through, so an entry with the new access is
            // never returned for a share the server refused.
            PublishedGalleryEntry updated = entry;
            updated.linkAccess = access;
            return updated;
        });
        // Just a starting value; both branches below replace it before it is delivered.
        Result<PublishedGalleryEntry, PublishError> outcome = PublishError::cancelled();
        if (saved) {
            VT_BLOG("🔐 SHARE: “" + entry.title + "” now " + rawValue(access));
            outcome = *saved;
        } else {
            VT_BLOG("⚠️ SHARE: access change failed for “" + entry.title + "” — " + saved.error().localizedDescription());
            outcome = mapError(saved.error());
        }
        deliverOnMainThread([completion, outcome] {
            if (completion) completion(outcome);
        });
    });
}

// An @ anywhere in the text selects the mail lookup, and everything else is tried as a phone
// number, so a plain name goes down the phone path too. Without a container there is no account to
// ask with, hence notSignedIn.
cloud::ShareParticipant CloudKitPublishService::lookUpParticipant(const std::string& address) {
    if (!dependencies_.container) throw PublishFailure(PublishError::notSignedIn());
    auto identity = address.find('@') != std::string::npos
                        ? dependencies_.container->userIdentityBlocking(address)
                        : dependencies_.container->userIdentityByPhoneNumberBlocking(address);
    if (!identity) {
        const cloud::CloudError& error = identity.error();
        // Both codes mean that no usable person was found for this address, so the error names the
        // address. Other errors, such as a lost connection, are passed on unchanged.
        if (error.is(cloud::ErrorCode::unknownItem) || error.is(cloud::ErrorCode::participantMayNeedVerification))
            throw PublishFailure(ServiceError::unknownParticipant(address));
        throw PublishFailure(error);
    }
    cloud::ShareParticipant participant;
    participant.userIdentity = std::move(*identity);
    participant.permission = Permission::readOnly;
    participant.role = cloud::ShareParticipant::Role::privateUser;
    return participant;
}

// Looks the person up before fetching the share, so an address nobody can be found for fails
// without a change to the gallery. The completion receives a name to show, or the error.
void CloudKitPublishService::invite(std::string address, PublishedGalleryEntry entry, NameCompletion completion) {
    std::string trimmed = platform::trimmingWhitespaceAndNewlines(address);
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, address = std::move(address), trimmed = std::move(trimmed),
                                              entry = std::move(entry), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        auto invited = attempt<std::string>([&] {
            // Text made only of blanks is refused without a server request. The error carries the
            // text as typed, since the trimmed one is empty.
            if (trimmed.empty()) throw PublishFailure(ServiceError::unknownParticipant(address));
            cloud::ShareParticipant participant = self->lookUpParticipant(trimmed);
            cloud::Share share = self->fetchGalleryShare(entry);
            // Added to the list that came with the fetched share, so people invited earlier stay
            // on it.
            share.participants.push_back(participant);
            (void)self->saveGalleryShare(share);
            std::string name = VTFolderShareCore::formattedPersonName(participant.userIdentity);
            // An identity may come without a name; the trimmed address then stands in, so the
            // caller has something to show.
            return name.empty() ? trimmed : name;
        });
        Result<std::string, PublishError> outcome = PublishError::cancelled();
        if (invited) {
            VT_BLOG("👥 SHARE: “" + entry.title + "” — invited " + *invited);
            outcome = *invited;
        } else {
            VT_BLOG("⚠️ SHARE: invitation to “" + entry.title + "” failed — " + invited.error().localizedDescription());
            outcome = mapError(invited.error());
        }
        deliverOnMainThread([completion, outcome] {
            if (completion) completion(outcome);
        });
    });
}

}  // namespace vt
