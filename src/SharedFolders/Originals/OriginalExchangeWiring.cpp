// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalExchangeWiring.h"

#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Utils/Launch/LaunchInstalls.h"

#include <mutex>

namespace vt {

// Connects the originals exchange to library sync and to the request inbox, once per process
// however often it is called. Sync events flow through the hooks into the service, and the user's
// decisions flow from the inbox callbacks into its approve and deny. The handlers look the service
// up when they fire instead of capturing it. Two self-checks are registered last, after everything
// they inspect is in place.
void installOriginalExchange() {
    static std::once_flag once;
    std::call_once(once, [] {
        XMPSyncApplier::updateHooks([](XMPSyncApplierHooks& hooks) {
            hooks.receiveOriginals = [](const XMPSyncApplierHooks::Records& records, cloud::DatabaseScope scope) {
                // The service takes the scope as a plain number, 2 for private and 3 for shared,
                // hence the cast.
                OriginalExchangeService::shared().receive(records, static_cast<int>(scope));
            };
            hooks.handleDeletedOriginalRequests = [](const XMPSyncApplierHooks::RecordIDs& ids) {
                OriginalExchangeService::shared().handleDeletedRequests(ids);
            };
            // Blocks its caller until the queue and all started tasks have drained.
            hooks.finishOriginalsWork = [] { OriginalExchangeService::shared().waitUntilIdle(); };
        });
        LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& hooks) {
            hooks.sweepExpiredOriginals = [] { OriginalExchangeService::shared().sweepExpiredPayloads(); };
            hooks.resumeOriginalAnswers = [] { OriginalExchangeService::shared().resumeAnswers(); };
            hooks.accountForgotten = [] { OriginalExchangeService::shared().forgetAccount(); };
        });
        auto inbox = OriginalRequestInbox::shared();
        // Both callbacks are set before the inbox is installed as the source, so a decision made
        // through it finds its handler.
        inbox->onApprove = [](const std::vector<PendingOriginalRequest>& requests) {
            OriginalExchangeService::shared().approve(requests);
        };
        inbox->onDeny = [](const PendingOriginalRequest& request) { OriginalExchangeService::shared().deny(request); };
        OriginalRequestSource::install(inbox);
        // Made now, so the requests an earlier run left waiting are listed from the start.
        OriginalExchangeService::shared();
        LaunchInstalls::note("originals exchange's library sync hooks", [] {
            const XMPSyncApplierHooks applier = XMPSyncApplier::hooks();
            // Reads the hooks back from both classes; a single empty one makes the check false.
            return applier.receiveOriginals && applier.handleDeletedOriginalRequests && applier.finishOriginalsWork &&
                   LibrarySyncManager::hooks().sweepExpiredOriginals && LibrarySyncManager::hooks().resumeOriginalAnswers &&
                   LibrarySyncManager::hooks().accountForgotten;
        });
        LaunchInstalls::note("activity tab's requested originals", [] {
            const auto installed = OriginalRequestInbox::shared();
            // Compares identity as well: the installed source must be this same inbox, since
            // another one would lack these callbacks.
            return OriginalRequestSource::shared() == installed && installed->onApprove && installed->onDeny;
        });
    });
}

}  // namespace vt
