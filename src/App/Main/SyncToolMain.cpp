// SPDX-License-Identifier: GPL-3.0-or-later
// The window-less front end of library sync: the application's launch without its windows.
#include "App/AppDelegate.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/System/ProcessEnd.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Tool/SyncTool.h"
#include "Utils/Logging/FileLogger.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before the first log line, which would otherwise rotate a running application's log.
    vt::FileLogger::setSharedFileNames({"plumbrook-synctool.log", "plumbrook-synctool-previous.log"});
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The sync database, logs and settings are this user's alone, as in the app.
    vt::platform::PrivateFiles::makeProgramFoldersPrivate(
        [](const std::string& line) { std::fprintf(stderr, "Plumbrook: %s\n", line.c_str()); });
    vt::SyncTool tool(std::cout, std::cerr, [](const std::function<void()>& beforeSyncStarts) {
        vt::AppDelegate delegate;
        delegate.onLibrarySyncStarting = beforeSyncStarts;
        delegate.launchHeadless();
    });
    const int code = tool.main(arguments);
    std::cout.flush();
    std::fflush(nullptr);
    // The engines' and services' queues are never torn down: leave without running the
    // static destructors under them, but with the process-end handlers (download folder).
    vt::platform::endProcess(code);
}
