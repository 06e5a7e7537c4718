// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace vt {

// The headless face of library sync ("vantrel-synctool"): it drives the sync manager as the
// window does, on the same settings, store and cloud account of the user it runs as, so two
// of them with their own data folders on one account folder behave as two computers.
//
//   status | enable | disable | pause | resume | enrol FOLDER… | run [--until-idle]
//   [--timeout S] | dump-store
//
// `run` enrols the remembered folders as the browser does after listing them, watches their
// photos and sidecars, and turns the main queue itself. With --until-idle it ends once
// nothing has been waiting for a while; --timeout ends it (exit code 2) when that takes
// longer than S seconds.
class SyncTool {
public:
    // The folders `enrol` remembers, in the user defaults.
    static constexpr const char* foldersKey = "VTSyncToolFolders";

    SyncTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    // The process exit code.
    int main(const std::vector<std::string>& arguments);

    // The image files directly inside the folder, by name.
    static std::vector<std::filesystem::path> listImages(const std::filesystem::path& folder);

private:
    int status();
    int setEnabled(bool on);
    int setPaused(bool paused);
    int enrol(const std::vector<std::string>& folders);
    int run(bool untilIdle, double timeoutSeconds);
    int dumpStore();
    int usage();

    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace vt
