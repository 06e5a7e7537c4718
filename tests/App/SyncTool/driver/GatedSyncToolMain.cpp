// SPDX-License-Identifier: GPL-3.0-or-later
// The sync tool, launched as the real one is, whose shared-folder participants run nothing of
// what they are handed until the tool asks them to finish it: their work is as slow as it can
// be, so it lands on disk only if the tool waits for it before it ends.
#include "App/AppDelegate.h"
#include "Platform/System/ProcessEnd.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Tool/SyncTool.h"
#include "Utils/Logging/FileLogger.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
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
    vt::SyncTool tool(std::cout, std::cerr, [gate](const std::function<void()>& beforeSyncStarts) {
        vt::AppDelegate delegate;
        delegate.onLibrarySyncStarting = [gate, beforeSyncStarts] {
            // Ahead of the participants' start-up and of everything the first fetch hands them.
            vt::SharedFolderParticipantService::shared().work()->async([gate] { gate->pass(); });
            beforeSyncStarts();
        };
        delegate.launchHeadless();
        // The launch installed the participants' finishing hook; the gate opens when it is called.
        vt::XMPSyncApplier::updateHooks([gate](vt::XMPSyncApplierHooks& hooks) {
            hooks.finishSharedFolderWork = [gate, finish = hooks.finishSharedFolderWork] {
                gate->open();
                if (finish) finish();
            };
        });
    });
    const int code = tool.main(arguments);
    std::cout.flush();
    std::fflush(nullptr);
    vt::platform::endProcess(code);
}
