// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/FolderShareDialogModel.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Flows/FolderShareParticipantsModel.h"
#include "SharedFolders/Owner/FolderShareService.h"

namespace vt {

using platform::LocalizedString;

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Nobody in the directory has the address, or the text is no address at all.
bool nobodyFound(const FolderShareFailure& failure) {
    // A failure of another kind than a cloud error yields null here and so never counts as nobody
    // found.
    const auto* error = std::get_if<cloud::CloudError>(&failure);
    return error && (error->is(cloud::ErrorCode::unknownItem) || error->is(cloud::ErrorCode::invalidArguments));
}

}  // namespace

// The model has to be owned by a shared_ptr, because add() calls shared_from_this().
std::shared_ptr<FolderShareDialogModel> FolderShareDialogModel::make(std::filesystem::path folder,
                                                                     const cloud::Share& share, Services services) {
    return std::make_shared<FolderShareDialogModel>(std::move(folder), share, std::move(services));
}

FolderShareDialogModel::FolderShareDialogModel(std::filesystem::path folder, const cloud::Share& share,
                                               Services services)
    : folder_(platform::standardizedPath(folder)), services_(std::move(services)) {
    adopt(share);
}

// The environment supplied by the services wins; without one, the process's current environment is
// used.
CloudKitEnvironment FolderShareDialogModel::environment() const {
    return services_.environment ? services_.environment() : CloudKitEnvironment::current();
}

// Replaces the link and the list of people with what the share holds now. Busy, error and the
// added count stay untouched, so add() has to settle those itself.
void FolderShareDialogModel::adopt(const cloud::Share& share) {
    std::vector<Person> people;
    for (const auto& p : share.participants) {
        // The owner is left out, so the list holds only the other participants.
        if (p.role == cloud::ShareParticipant::Role::owner) continue;
        const VTSharePerson person(p);
        const auto& identity = p.userIdentity;
        // The second line shows the e-mail address, or the phone number when there is no address;
        // with neither it stays empty.
        people.push_back({person.id, FolderShareParticipantsModel::displayName(person),
                          identity.emailAddress.empty() ? identity.phoneNumber : identity.emailAddress,
                          person.permission, person.acceptance});
    }
    // A share without a URL keeps an empty link rather than a decorated empty one, and copyLink()
    // relies on that to do nothing.
    const std::string link = share.url.empty() ? std::string() : CloudKitEnvironment::decorateShareURL(share.url, environment());
    view.modify([&](View& v) {
        v.link = link;
        v.people = std::move(people);
    });
}

std::string FolderShareDialogModel::title() const {
    return LocalizedString::format("share.dialog.title", "Share \u201c%@\u201d", "Title of the share dialog",
                                   platform::lastPathComponent(folder_));
}

std::string FolderShareDialogModel::permissionText(std::int64_t permission) {
    // Every value other than canEdit reads as "Can view", unknown ones included.
    if (permission == canEdit)
        return LocalizedString::lookup("share.permission.write", "Can edit", "Share permission: read write");
    return LocalizedString::lookup("share.permission.read", "Can view", "Share permission: read only");
}

void FolderShareDialogModel::copyLink() {
    const std::string link = view.get().link;
    if (!link.empty() && services_.copyText) services_.copyText(link);
}

// Starts one invitation and returns; the outcome arrives in the view through the callback. Then,
// if given, is called on every path, including when nothing is started.
void FolderShareDialogModel::add(const std::string& address, std::int64_t permission, std::function<void()> then) {
    auto service = services_.service ? services_.service() : nullptr;
    // Without a service, with a blank address or while an earlier invitation is under way, the
    // view stays as it is and no error is shown.
    if (!service || blank(address) || view.get().busy) {
        if (then) then();
        return;
    }
    // Busy is set before the request goes out, so a second add() turns back above until the reply
    // clears it. The error of the previous attempt goes at the same time.
    view.modify([](View& v) {
        v.busy = true;
        v.error.reset();
    });
    // The callback holds this pointer, which keeps the model alive until the reply even if the
    // dialog has let go of it.
    auto self = shared_from_this();
    service->addParticipant(address, permission, folder_,
                            [self, address, then = std::move(then)](FolderShareResult<cloud::Share> result) {
        if (result) {
            // The new list is in place before busy is cleared, so a view that sees the model idle
            // also sees the added person.
            self->adopt(*result);
            self->view.modify([](View& v) {
                v.busy = false;
                ++v.added;
            });
        } else {
            // Null when the failure is no cloud error. The cases below test for that, and such a
            // failure ends at the general message with its description.
            const auto* error = std::get_if<cloud::CloudError>(&result.error());
            std::string text;
            if (nobodyFound(result.error()))
                text = LocalizedString::format("share.dialog.unknownPerson",
                                               "Nobody could be found as \u201c%@\u201d. Check the e-mail address or "
                                               "phone number.",
                                               "Share dialog: the user directory knows nobody by what was typed", address);
            else if (error && error->is(cloud::ErrorCode::participantMayNeedVerification))
                text = LocalizedString::format("share.dialog.unverifiedAddress",
                                               "\u201c%@\u201d isn't verified on this cloud store yet. Ask the store's "
                                               "administrator to verify it for its owner, then invite again.",
                                               "Share dialog: someone claims the address or number, but the store's "
                                               "administrator has not verified it, so no share reaches it",
                                               address);
            else if (error && error->is(cloud::ErrorCode::requestRateLimited))
                text = LocalizedString::lookup("share.dialog.tooManyLookUps",
                                               "Too many people were looked up in a short time. Wait a while, then "
                                               "invite again.",
                                               "Share dialog: the store refuses more look-ups of people for now");
            else
                text = LocalizedString::format("share.dialog.saveFailed", "The share couldn't be saved (%@).",
                                               "Share dialog: saving the share with the new person failed",
                                               describe(result.error()));
            // Only busy and the error change; link and people still show the share as it was
            // before the attempt.
            self->view.modify([&](View& v) {
                v.busy = false;
                v.error = text;
            });
        }
        // Runs last for success and failure alike, so the caller finds the view already up to
        // date.
        if (then) then();
    });
}

}  // namespace vt
