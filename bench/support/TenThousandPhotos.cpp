// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TenThousandPhotos.h"

#include "support/BenchFiles.h"
#include "support/SyntheticPhoto.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace vt::bench {

namespace fs = std::filesystem;

const fs::path& tenThousandPhotoFolder() {
    static const fs::path folder = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("vt-program-bench-" + std::to_string(kTenThousandPhotos) + "x" +
                                         std::to_string(kTenThousandPhotoWidth) + "x" +
                                         std::to_string(kTenThousandPhotoHeight));
        fs::create_directories(dir);
        std::atomic<int> next{0};
        auto writer = [&] {
            for (int i; (i = next++) < kTenThousandPhotos;) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
                const fs::path file = dir / name;
                if (fs::exists(file)) continue;
                // Under a name of its own, so that an interrupted run leaves no half photo and a
                // second program filling the folder at once writes beside this one, not into it.
                const fs::path partial = partialFileFor(file);
                std::error_code ec{EIO, std::generic_category()};
                if (writeSyntheticJPEG(partial, kTenThousandPhotoWidth, kTenThousandPhotoHeight, unsigned(i) + 1))
                    fs::rename(partial, file, ec);
                if (ec) fs::remove(partial, ec);
            }
        };
        std::vector<std::thread> writers;
        for (int t = 0; t < 3; ++t) writers.emplace_back(writer);
        for (auto& w : writers) w.join();
        return dir;
    }();
    return folder;
}

}  // namespace vt::bench
