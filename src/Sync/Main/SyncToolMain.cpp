// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/PrivateFiles.h"
#include "Platform/System/ProcessEnd.h"
#include "Sync/Tool/SyncTool.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The sync database, logs and settings are this user's alone, as in the app.
    vt::platform::PrivateFiles::makeProgramFoldersPrivate(
        [](const std::string& line) { std::fprintf(stderr, "Plumbrook: %s\n", line.c_str()); });
    vt::SyncTool tool(std::cout, std::cerr);
    const int code = tool.main(arguments);
    std::cout.flush();
    std::fflush(nullptr);
    // The engines' and services' queues are never torn down: leave without running the
    // static destructors under them, but with the process-end handlers (download folder).
    vt::platform::endProcess(code);
}
