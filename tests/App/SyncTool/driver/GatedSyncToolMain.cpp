// SPDX-License-Identifier: GPL-3.0-or-later
// The sync tool, launched as the real one is, whose shared-folder participants run nothing of
// what they are handed until the tool asks them to finish it: their work is as slow as it can
// be, so it lands on disk only if the tool waits for it before it ends. The shared database's
// photo records, too, are held on the engine that fetched them until another fetch has ended
// after the tool began to wait: only a tool that waits for every database's fetch sees them.
#include "App/AppDelegate.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Observable/Published.h"
#include "Platform/System/ProcessEnd.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Tool/SyncTool.h"
#include "Utils/Logging/FileLogger.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

class Gate {
public:
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    vt::FileLogger::setSharedFileNames({"plumbrook-synctool.log", "plumbrook-synctool-previous.log"});
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto gate = std::make_shared<Gate>();
    auto photoRecords = std::make_shared<Gate>();
    std::optional<vt::platform::Subscription> laterFetches;
    vt::SyncTool tool(std::cout, std::cerr, [gate, photoRecords, &laterFetches](const std::function<void()>& beforeSyncStarts) {
        vt::AppDelegate delegate;
        delegate.onLibrarySyncStarting = [gate, beforeSyncStarts] {
            // Ahead of the participants' start-up and of everything the first fetch hands them.
            vt::SharedFolderParticipantService::shared().work()->async([gate] { gate->pass(); });
            beforeSyncStarts();
        };
        delegate.launchHeadless();
        // The launch installed the participants' finishing hook; the gate opens when it is called.
        vt::XMPSyncApplier::updateHooks([gate, photoRecords](vt::XMPSyncApplierHooks& hooks) {
            hooks.finishSharedFolderWork = [gate, finish = hooks.finishSharedFolderWork] {
                gate->open();
                if (finish) finish();
            };
            hooks.applySharedFolderRecords = [photoRecords, apply = hooks.applySharedFolderRecords](const auto& records) {
                const bool photos = std::any_of(records.begin(), records.end(), [](const vt::cloud::Record& record) {
                    return record.recordType() != vt::VTSchema::RecordType::folder;
                });
                // Those a first sync's hold releases pass: the tool waits for that release
                // before it asks the server anything, so no fetch of its own could open the gate.
                if (photos && vt::LibraryBootstrap::shared()->isSettled()) photoRecords->pass();
                if (apply) apply(records);
            };
        });
        // A completed sync after the first one may be the tool's own question to the server;
        // the photo records pass two main-queue turns later, which only a tool still running
        // its loop gives them.
        auto& lastSyncDate = vt::LibrarySyncManager::shared().lastSyncDate;
        auto seen = std::make_shared<std::optional<vt::Date>>(lastSyncDate.get());
        laterFetches = lastSyncDate.subscribe([photoRecords, seen](const std::optional<vt::Date>& date) {
            if (*seen && date != *seen)
                vt::platform::onMain([photoRecords] { vt::platform::onMain([photoRecords] { photoRecords->open(); }); });
            *seen = date;
        });
    });
    const int code = tool.main(arguments);
    std::cout.flush();
    std::fflush(nullptr);
    vt::platform::endProcess(code);
}
