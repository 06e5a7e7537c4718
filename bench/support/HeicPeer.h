// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::bench {

// The peer of the thumbnail benchmarks: `vipsthumbnail` (libvips-tools) writing the levels,
// never enlarging a photo (the cache does not either).

// Whether vipsthumbnail runs here.
bool vipsthumbnailInstalled();

// The long edges of the cache's levels, smallest first.
std::vector<int> levelEdges();

// What the peer writes: HEIC at quality 85, as the cache stores its levels, or JPEG at
// quality 85, the fastest thumbnailer's own format, the one a ratio is taken against (an
// x265 at its default preset does several times the work of the cache's).
enum class PeerFormat { heic, jpeg };

// One run's arguments: each of `photos` at `edge` px into `out`, as <name>-<edge>.heic or .jpg.
std::vector<std::string> levelRun(const std::vector<std::filesystem::path>& photos, int edge,
                                  const std::filesystem::path& out, PeerFormat format);

// The runs that make each of `edges` for every photo, `perRun` photos to a run, in the
// photos' order: a group's levels before the next group's.
std::vector<std::vector<std::string>> levelRuns(const std::vector<std::filesystem::path>& photos,
                                                const std::vector<int>& edges, std::size_t perRun,
                                                const std::filesystem::path& out, PeerFormat format);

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
