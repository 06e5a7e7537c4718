// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HeicPeer.h"

#include "Cache/Keys/Resolution.h"
#include "support/PeerTool.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vt::bench {

namespace fs = std::filesystem;

// Builds vipsthumbnail command lines and runs them on a bounded number of processes, adding up
// their cost. levelRuns splits the photos into groups and has levelRun write one argument list per
// group and edge; runOnProcesses takes such lists in order. There each thread stands for one
// process slot, and a single mutex guards the shared result, the live pids and the deadline flag.
// The check for the tool runs it once and keeps the answer for the process.
bool vipsthumbnailInstalled() {
    static const bool installed = PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded();
    return installed;
}

std::vector<int> levelEdges() {
    std::vector<int> edges;
    for (Resolution level : allResolutions) edges.push_back(pixelSize(level));
    std::sort(edges.begin(), edges.end());
    return edges;
}

// One process handles all the photos given. vipsthumbnail puts the input's name without extension
// for %s and reads the brackets as save options: IMG_0001.jpg at edge 256 as HEIC becomes
// IMG_0001-256.heic in `out`.
std::vector<std::string> levelRun(const std::vector<fs::path>& photos, int edge, const fs::path& out,
                                  PeerFormat format) {
    std::vector<std::string> arguments{"vipsthumbnail"};
    for (const fs::path& photo : photos) arguments.push_back(photo.string());
    const char* suffix = format == PeerFormat::heic ? ".heic[Q=85]" : ".jpg[Q=85]";
    // "N>": shrink only.
    arguments.insert(arguments.end(), {"-s", std::to_string(edge) + ">", "-o",
                                       (out / ("%s-" + std::to_string(edge) + suffix)).string()});
    return arguments;
}

// Five photos, two per run and two edges make groups of 2, 2 and 1, hence six runs. No photos or
// no edges give an empty list.
std::vector<std::vector<std::string>> levelRuns(const std::vector<fs::path>& photos, const std::vector<int>& edges,
                                                std::size_t perRun, const fs::path& out, PeerFormat format) {
    std::vector<std::vector<std::string>> runs;
    // A step of 0 would never advance the loop below.
    perRun = std::max<std::size_t>(perRun, 1);
    for (std::size_t first = 0; first < photos.size(); first += perRun) {
        const auto begin = photos.begin() + std::ptrdiff_t(first);
        const std::vector<fs::path> group(begin, begin + std::ptrdiff_t(std::min(perRun, photos.size() - first)));
        for (int edge : edges) runs.push_back(levelRun(group, edge, out, format));
    }
    return runs;
}

// Looks at the folder itself, not below it. Through the error code, a folder that cannot be opened
// counts as 0 instead of throwing.
int heicFilesIn(const fs::path& folder) {
    int found = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found += entry.path().extension() == ".heic";
    return found;
}

PoolRun runOnProcesses(const std::vector<std::vector<std::string>>& runs, int processes,
                       std::optional<std::chrono::steady_clock::time_point> deadline) {
    using Steady = std::chrono::steady_clock;
    PoolRun result;
    const auto begin = Steady::now();
    std::atomic<std::size_t> next{0};
    std::mutex lock;  // guards what follows, and that a pid is signalled only while unreaped
    std::condition_variable ended;
    // One entry per slot, 0 while it has no live child. At least one slot exists, even for a count
    // of 0 or less.
    std::vector<pid_t> running(std::size_t(std::max(processes, 1)), 0);
    std::size_t slotsLeft = running.size();
    bool pastDeadline = false;
    std::vector<std::thread> slots;
    for (std::size_t slot = 0; slot < running.size(); ++slot) {
        slots.emplace_back([&, slot] {
            // The atomic increment claims an index for exactly one slot, which keeps the starts
            // close to list order without a lock.
            for (std::size_t i; (i = next++) < runs.size();) {
                {
                    std::lock_guard guard(lock);
                    if (pastDeadline) break;
                }
                const auto started = Steady::now();
                const pid_t pid = PeerTool(runs[i]).discardOutput().discardErrors().start();
                std::unique_lock guard(lock);
                if (pid <= 0) {
                    // A failed start ends this slot only; the others go on with the remaining
                    // runs.
                    result.succeeded = false;
                    break;
                }
                running[slot] = pid;
                // Started as the deadline passed: ended like the others.
                if (pastDeadline) ::kill(pid, SIGTERM);
                guard.unlock();
                // Waited for without reaping, then reaped under the lock.
                siginfo_t info{};
                // WNOWAIT leaves the ended child unreaped, so its pid cannot be reused while the
                // deadline code may still signal it. Waiting happens unlocked, or the slots would
                // block one another.
                while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                }
                guard.lock();
                // The child has already ended, so this returns at once and holds the lock only
                // briefly. Clearing the slot under the same lock keeps the pid from being
                // signalled afterwards.
                const PeerRun run = PeerTool::waitFor(pid, started);
                running[slot] = 0;
                result.cpuSeconds += run.cpuSeconds;
                result.peakRSSKiB = std::max(result.peakRSSKiB, run.peakRSSKiB);
                if (!run.succeeded() && !pastDeadline) result.succeeded = false;
            }
            std::lock_guard guard(lock);
            --slotsLeft;
            ended.notify_all();
        });
    }
    {
        std::unique_lock guard(lock);
        const auto allEnded = [&] { return slotsLeft == 0; };
        if (deadline) {
            if (!ended.wait_until(guard, *deadline, allEnded)) {
                // Set under the same lock as the signals: a slot has either recorded its pid and
                // is signalled here, or sees the flag when it takes the lock.
                pastDeadline = true;
                for (pid_t pid : running)
                    if (pid > 0) ::kill(pid, SIGTERM);
            }
        }
        ended.wait(guard, allEnded);
    }
    for (auto& slot : slots) slot.join();
    result.wallSeconds = std::chrono::duration<double>(Steady::now() - begin).count();
    // Time spent ending the last runs is left out: with a deadline at 60 s and the last exit at
    // 60.4 s, 60 is reported.
    if (deadline) result.wallSeconds = std::min(result.wallSeconds, std::chrono::duration<double>(*deadline - begin).count());
    return result;
}

}  // namespace vt::bench
