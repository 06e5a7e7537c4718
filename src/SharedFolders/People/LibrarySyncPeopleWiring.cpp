// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/People/LibrarySyncPeopleWiring.h"

#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/People/SharedFolderPeople.h"
#include "Sync/Downstream/XMPSyncApplier.h"

namespace vt {

namespace {

// Fills in the sync applier's hooks so that its questions about people go to SharedFolderPeople
// and its reports become entries of SharedFolderActivity. The hooks capture nothing and ask for
// the shared objects at each call. Each report passes through a field-by-field conversion on its
// way to the list.
SharedFolderActivity::Event activityEvent(const XMPSyncApplierHooks::ActivityReport& report) {
    using Kind = XMPSyncApplierHooks::ActivityReport::Kind;
    SharedFolderActivity::Event event;
    event.id = report.id;
    event.date = report.date;
    // Two-way choice: whatever is not applied is listed as set aside, including a kind added to
    // the report later.
    event.kind = report.kind == Kind::applied ? SharedFolderActivity::Kind::applied : SharedFolderActivity::Kind::setAside;
    event.fileName = report.fileName;
    event.person = report.person;
    event.folderName = report.folderName;
    event.revealURL = report.revealURL;
    event.inHistory = report.inHistory;
    return event;
}

}  // namespace

void connectPeopleToLibrarySync() {
    XMPSyncApplier::updateHooks([](XMPSyncApplierHooks& hooks) {
        // Empty until a fetch started by resolveOwnIdentity has succeeded.
        hooks.ownUserRecordName = [] { return SharedFolderPeople::shared().ownRecordName(); };
        hooks.resolveOwnIdentity = [] { SharedFolderPeople::shared().resolveOwnIdentity(); };
        hooks.displayName = [](const std::string& userRecordName, const std::string& zoneName) {
            return SharedFolderPeople::shared().displayName(userRecordName, zoneName);
        };
        // The applier calls this on the main queue already.
        hooks.recordActivity = [](const XMPSyncApplierHooks::ActivityReport& report) {
            SharedFolderActivity::shared().add(activityEvent(report));
        };
    });
}

}  // namespace vt
