// SPDX-License-Identifier: GPL-3.0-or-later
// Other tools as oracles: exiftool reads and writes sidecars, xmllint checks them. Both are
// installed with the test dependencies.
#pragma once

#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vt::test {

struct ToolRun {
    int exitStatus = -1;  // -1 when the program could not be started or did not exit normally
    std::string output;   // standard output
};

// Runs a program found on the PATH with an argument list (no shell). Standard output goes
// through a file in `scratch`; standard error is discarded.
inline ToolRun runTool(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    const std::filesystem::path outputFile = scratch / ".tool-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.output = readFile(outputFile);
    std::filesystem::remove(outputFile);
    return run;
}

// What `exiftool -j -G1 -n` reports for one file: tag names with their group ("XMP-crs:…")
// to values. An empty object when exiftool fails.
inline nlohmann::json exifToolReport(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    const ToolRun run = runTool({"exiftool", "-j", "-G1", "-n", file.string()}, scratch);
    if (run.exitStatus != 0) return nlohmann::json::object();
    const auto parsed = nlohmann::json::parse(run.output, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) return nlohmann::json::object();
    return parsed[0];
}

// True when xmllint finds the file well-formed.
inline bool xmllintAccepts(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    return runTool({"xmllint", "--noout", file.string()}, scratch).exitStatus == 0;
}

}  // namespace vt::test
