// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/FolderShareParticipantsModel.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Owner/FolderShareService.h"

namespace vt {

using platform::LocalizedString;

// Backs the participants window: it reads a folder's share state from the service into one
// observable view and sends changes back. Changing a permission, removing a person and repairing
// follow one path: set busy, call the service, reload whatever the result, clear busy. The model
// has to be owned by a shared_ptr, as make provides, because its callbacks take weak or shared
// pointers to itself.
std::shared_ptr<FolderShareParticipantsModel> FolderShareParticipantsModel::make(std::filesystem::path folder,
                                                                                 Services services) {
    return std::make_shared<FolderShareParticipantsModel>(std::move(folder), std::move(services));
}

// The path is standardized once here, so each service call names the folder in the same form.
FolderShareParticipantsModel::FolderShareParticipantsModel(std::filesystem::path folder, Services services)
    : folder_(platform::standardizedPath(folder)), services_(std::move(services)) {}

std::string FolderShareParticipantsModel::displayName(const VTSharePerson& person) {
    // A missing name and an empty one are treated alike, so a row does not come out blank.
    if (person.name && !person.name->empty()) return *person.name;
    return LocalizedString::lookup("share.participant.unnamed", "Invited person",
                                   "Placeholder name for a share participant with no known identity");
}

// Values outside 1 to 3, such as 0 or 4, read "Unknown" and not as an error.
std::string FolderShareParticipantsModel::statusText(std::int64_t acceptance) {
    switch (acceptance) {
        case 1: return LocalizedString::lookup("share.status.pending", "Invitation sent", "Participant status");
        case 2: return LocalizedString::lookup("share.status.accepted", "Accepted", "Participant status");
        case 3: return LocalizedString::lookup("share.status.removed", "Removed", "Participant status");
        default: return LocalizedString::lookup("share.status.unknown", "Unknown", "Participant status");
    }
}

std::string FolderShareParticipantsModel::windowTitle(const std::filesystem::path& folder) {
    return LocalizedString::format("share.people.window", "\u201c%@\u201d \u2014 Shared With",
                                   "Title of the participants window", platform::lastPathComponent(folder));
}

bool FolderShareParticipantsModel::developmentEnvironment() const {
    const auto environment = services_.environment ? services_.environment() : CloudKitEnvironment::current();
    return environment == CloudKitEnvironment::development;
}

void FolderShareParticipantsModel::setBusy(bool busy) {
    view.modify([busy](View& v) { v.busy = busy; });
}

void FolderShareParticipantsModel::load(std::function<void()> then) {
    auto service = services_.service ? services_.service() : nullptr;
    // `then` runs even without a service, so a caller that clears busy in it is not left waiting.
    if (!service) {
        if (then) then();
        return;
    }
    // A plain load does not keep the model alive: if it is gone when the answer comes, the answer
    // and `then` are dropped. The actions below pass a `then` that holds the model, so theirs does
    // run.
    std::weak_ptr<FolderShareParticipantsModel> weak = weak_from_this();
    service->shareState(folder_, [weak, then = std::move(then)](FolderShareResult<VTFolderShareState> result) {
        auto self = weak.lock();
        if (!self) return;
        // On failure the last state stays in place beside the error, so the window can go on
        // showing it. A later success clears the error.
        self->view.modify([&](View& v) {
            if (result) {
                v.state = std::move(*result);
                v.loadError.reset();
            } else {
                v.loadError = describe(result.error());
            }
        });
        if (then) then();
    });
}

void FolderShareParticipantsModel::changePermission(const VTSharePerson& person, std::int64_t permission) {
    // Returns before busy is set, so choosing the current permission costs no service call or
    // reload.
    if (person.permission == permission) return;
    auto service = services_.service ? services_.service() : nullptr;
    if (!service) return;
    setBusy(true);
    // A strong pointer, unlike in load: the reload and the clearing of busy still happen if the
    // window lets go of the model meanwhile.
    auto self = shared_from_this();
    // A failure shows nothing: the reload shows the unchanged permission.
    service->setPermission(permission, person.id, folder_, [self](FolderShareResult<void>) {
        self->load([self] { self->setBusy(false); });
    });
}

void FolderShareParticipantsModel::removeParticipant(const VTSharePerson& person) {
    auto service = services_.service ? services_.service() : nullptr;
    if (!service) return;
    setBusy(true);
    auto self = shared_from_this();
    // The result is not looked at; the reloaded state shows whether the person is still listed.
    service->removeParticipant(person.id, folder_, [self](FolderShareResult<void>) {
        self->load([self] { self->setBusy(false); });
    });
}

void FolderShareParticipantsModel::repair() {
    auto service = services_.service ? services_.service() : nullptr;
    if (!service) return;
    // One change sets busy and drops the error of the previous attempt, so an old message does not
    // stand beside a running repair.
    view.modify([](View& v) {
        v.busy = true;
        v.repairError.reset();
    });
    auto self = shared_from_this();
    // The returned share itself is not used; the load that follows reads the state for the window.
    service->existingShare(folder_, [self](FolderShareResult<cloud::Share> result) {
        if (!result) {
            const std::string text = describe(result.error());
            // Kept apart from loadError because the load below resets that one when it succeeds,
            // which would wipe the repair message at once.
            self->view.modify([&](View& v) { v.repairError = text; });
        }
        // Runs after a failed repair as well, so the badges are refreshed either way.
        if (self->services_.refreshBadges) self->services_.refreshBadges();
        self->load([self] { self->setBusy(false); });
    });
}

// The link is decorated for the environment before it is copied. Going through
// developmentEnvironment leaves two cases: development, or production for everything else.
void FolderShareParticipantsModel::copyLink(const std::string& shareURL) {
    if (!services_.copyText) return;
    services_.copyText(CloudKitEnvironment::decorateShareURL(
        shareURL, developmentEnvironment() ? CloudKitEnvironment::development : CloudKitEnvironment::production));
}

}  // namespace vt
