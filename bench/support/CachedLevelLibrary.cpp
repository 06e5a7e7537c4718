// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CachedLevelLibrary.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

namespace vt::bench {

namespace fs = std::filesystem;

namespace {

// `size` bytes that begin with `tag`, so that files of different tags differ as real ones do
// (a store keeps one copy of equal contents).
void writeBytes(const fs::path& file, std::size_t size, const std::string& tag = {}) {
    fs::create_directories(file.parent_path());
    std::string bytes(size, 'h');
    // Both lengths are cut to the smaller of the two so the file keeps its exact size: with size
    // 3, the tag IMG_0.jpg leaves just IMG.
    bytes.replace(0, std::min(tag.size(), size), tag, 0, std::min(tag.size(), size));
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

// The cache path is built from root, so root must stay declared before cache in the struct.
CachedLevelLibrary::CachedLevelLibrary(int photoCount) : root(freshFolder("library")), cache(root / "cache") {
    // One size per entry of allResolutions, in the same order; the loop below indexes both with l,
    // so a new resolution needs a size here too.
    const std::size_t sizes[] = {12'000, 40'000, 140'000, 480'000};
    for (int i = 0; i < photoCount; ++i) {
        const fs::path photo = root / "Shoot" / ("IMG_" + std::to_string(i) + ".jpg");
        // Photo 0 has 1000 bytes, photo 1 has 1001, and so on.
        writeBytes(photo, 1000 + static_cast<std::size_t>(i));
        // The time is set back before stampSource looks at the photo; changing the file after that
        // would leave the stamp describing an earlier state.
        fs::last_write_time(photo, fs::file_time_type::clock::now() - std::chrono::hours(24));
        const auto stamp = cache.stampSource(photo);
        const XMPTransformState state;
        for (std::size_t l = 0; l < allResolutions.size(); ++l)
            writeBytes(cache.levelURL(photo, allResolutions[l], state), sizes[l], photo.filename().string());
        // Every level file was written above, so the metadata lists all of them together with the
        // stamp of their source.
        const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
        (void)cache.writeVariantMetadata(photo, state, levels, stamp);
        photos.push_back(photo);
    }
}

CachedLevelLibrary::~CachedLevelLibrary() {
    std::error_code ignored;
    // The cache lies under root and goes with it. Errors are dropped because a destructor must not
    // throw.
    fs::remove_all(root, ignored);
}

void copyLevelFilesWithCp(benchmark::State& state, const CachedLevelLibrary& library) {
    const XMPTransformState neutral;
    for (auto _ : state) {
        for (std::size_t i = 0; i < library.photos.size(); ++i) {
            const fs::path folder = library.root / "cp" / std::to_string(i);
            // Given several sources, cp needs its last argument to be an existing folder.
            fs::create_directories(folder);
            std::vector<std::string> args = {"cp"};
            for (Resolution level : allResolutions)
                args.push_back(library.cache.levelURL(library.photos[i], level, neutral).string());
            args.push_back(folder.string());
            if (!PeerTool(std::move(args)).run().started) {
                state.SkipWithError("cp could not be started");
                // SkipWithError does not leave the loop body by itself, so the return is needed.
                return;
            }
        }
        // Removing the copies is not timed, and it makes each iteration create new files instead
        // of overwriting old ones.
        state.PauseTiming();
        fs::remove_all(library.root / "cp");
        state.ResumeTiming();
    }
    // kIsRate divides the total by the measured time: 100 photos over 5 iterations in 2 seconds
    // give 250.
    state.counters["photos/s"] =
        benchmark::Counter(double(library.photos.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace vt::bench
