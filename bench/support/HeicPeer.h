// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::bench {

// The peer of the thumbnail benchmarks: `vipsthumbnail` (libvips-tools) writing the levels
// as the cache stores them, HEIC at quality 85 (`-o %s.heic[Q=85]`), never enlarging a
// photo (the cache does not either).

// Whether vipsthumbnail runs here.
bool vipsthumbnailInstalled();

// The long edges of the cache's levels, smallest first.
std::vector<int> levelEdges();

// One run's arguments: each of `photos` at `edge` px into `out`, as <name>-<edge>.heic.
std::vector<std::string> heicLevelRun(const std::vector<std::filesystem::path>& photos, int edge,
                                      const std::filesystem::path& out);

// The runs that make each of `edges` for every photo, `perRun` photos to a run, in the
// photos' order: a group's levels before the next group's.
std::vector<std::vector<std::string>> heicLevelRuns(const std::vector<std::filesystem::path>& photos,
                                                    const std::vector<int>& edges, std::size_t perRun,
                                                    const std::filesystem::path& out);

// HEIC files in `folder`.
int heicFilesIn(const std::filesystem::path& folder);

struct PoolRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;  // of every run, user and system
    long peakRSSKiB = 0;    // of the largest run
    bool succeeded = true;  // every run started and ended well (a run ended at the deadline counts as well)
};

// Runs `runs` in order on `processes` processes at once, each starting the next run as its
// last one ends. With a deadline, no run starts after it and the runs still going then are
// ended.
PoolRun runOnProcesses(const std::vector<std::vector<std::string>>& runs, int processes,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace vt::bench
