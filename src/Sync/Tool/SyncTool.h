// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Core/LibrarySyncCore.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vt {

// The headless face of library sync ("vantrel-synctool"): it drives the sync manager as the
// window does, on the same settings, store and cloud account of the user it runs as, so two
// of them with their own data folders on one account folder behave as two computers.
//
//   status | enable | disable | pause | resume | enrol FOLDER… | enrol ADDRESS CODE [--ca FILE]
//   | run [--until-idle] [--timeout S] | dump-store
//
// `enrol ADDRESS CODE` connects this user's account to a store server ("host:port" or
// "unix:/path") with the administrator's one-time code: the device token goes into its own
// file, cloud.json names the server. Anything that exists on disk is taken as a folder.
//
// `run` launches the program's services without a window, enrols the remembered folders as
// the browser does after listing them, watches their photos and sidecars, and turns the main
// queue itself. With --until-idle it ends as soon as nothing is waiting and a last fetch
// brought nothing; --timeout ends it (exit code 2) when that takes longer than S seconds.
// Its last line says what the run fetched: "fetched N records, B bytes".
//
// The sync store takes one process at a time: beside a running Vantrel (or another tool) every
// command refuses with exit code 75 and says why.
class SyncTool {
public:
    // The folders `enrol` remembers, in the user defaults.
    static constexpr const char* foldersKey = "VTSyncToolFolders";
    // The store is held by another process.
    static constexpr int storeBusyExitCode = 75;

    // Installs the program's services, calls `beforeSyncStarts` once they are in place and
    // starts the sync manager: the application's own launch, without its windows.
    using Launch = std::function<void(const std::function<void()>& beforeSyncStarts)>;

    SyncTool(std::ostream& out, std::ostream& err, Launch launch) : out_(out), err_(err), launch_(std::move(launch)) {}
    // The process exit code.
    int main(const std::vector<std::string>& arguments);

    // The image files directly inside the folder, by name.
    static std::vector<std::filesystem::path> listImages(const std::filesystem::path& folder);
    // "N photos still to send: " and the named ones with why each waits, then "and M more".
    static std::string photosStillToSend(const LibrarySyncCore::PhotosToSend& photos);

private:
    int status();
    int setEnabled(bool on);
    int setPaused(bool paused);
    int enrol(const std::vector<std::string>& folders);
    static bool isServerEnrolment(const std::vector<std::string>& arguments);
    int enrolDevice(const std::vector<std::string>& arguments);
    int run(bool untilIdle, double timeoutSeconds);
    int dumpStore();
    int usage();
    bool storeIsBusy();

    std::ostream& out_;
    std::ostream& err_;
    Launch launch_;
};

}  // namespace vt
