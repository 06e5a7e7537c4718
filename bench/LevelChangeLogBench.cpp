// SPDX-License-Identifier: GPL-3.0-or-later
// What noting a written level costs the thumbnail pipeline: LevelChangeLog::noteChanged into
// a cache folder on the scratch disk, from 1 thread and from 8 at once (the render workers of
// an 8-processor machine), each thread with a LevelChangeLog of its own, as each process has.
// Beside it, in the same run and the same way:
//   BM_SyncedAppend:   the same line appended under the same kind of flock and made durable
//                      on its own (write + fdatasync), what a note costs when each is synced;
//   BM_MetadataWrite:  the atomic write of a level's metadata file (write, fsync, rename,
//                      directory fsync), which every note follows.
// Read the mean time per call and items_per_second (calls of all threads together).
#include "Cache/Keys/ImageFolderName.h"
#include "Cache/Store/LevelChangeLog.h"
#include "Platform/Files/FileUtil.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vt;
namespace fs = std::filesystem;

// One folder per benchmark, shared by its threads.
const fs::path& folderFor(const std::string& label) {
    static std::map<std::string, fs::path> folders;
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto& folder = folders[label];
    if (folder.empty()) folder = bench::freshFolder(label);
    return folder;
}

std::string photoName(int thread, std::int64_t n) {
    return imageFolderName("/photos/" + std::to_string(thread) + "/" + std::to_string(n) + ".jpg");
}

void BM_NoteChanged(benchmark::State& state) {
    const LevelChangeLog log(folderFor("level-changes"));
    std::int64_t n = 0;
    for (auto _ : state) log.noteChanged(photoName(state.thread_index(), n++), {Resolution::tiny});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteChanged)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

void BM_SyncedAppend(benchmark::State& state) {
    const fs::path folder = folderFor("synced-append");
    const int lock = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int fd = ::open((folder / "record").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (lock < 0 || fd < 0) state.SkipWithError("cannot open the record");
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::string line = photoName(state.thread_index(), n++) + " 256\n";
        ::flock(lock, LOCK_EX);
        const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fdatasync(fd) == 0;
        ::flock(lock, LOCK_UN);
        if (!written) state.SkipWithError("cannot append");
    }
    ::close(fd);
    ::close(lock);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncedAppend)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

void BM_MetadataWrite(benchmark::State& state) {
    const fs::path folder = folderFor("metadata") / std::to_string(state.thread_index());
    fs::create_directories(folder);
    const std::string json(900, 'x');
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!platform::atomicWrite(folder / ("metadata" + std::to_string(n++ % 64) + ".json"), json))
            state.SkipWithError("cannot write");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MetadataWrite)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace
