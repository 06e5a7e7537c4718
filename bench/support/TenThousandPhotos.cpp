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

// Fills the photo folder through fillKeptFolder on the first call and returns the same path from
// then on. The static's initializer runs once even with several threads calling; the others wait
// until the folder is filled. Its two callbacks supply the name and the content for an index.
const fs::path& tenThousandPhotoFolder() {
    static const fs::path folder = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("vt-program-bench-" + std::to_string(kTenThousandPhotos) + "x" +
                                         std::to_string(kTenThousandPhotoWidth) + "x" +
                                         std::to_string(kTenThousandPhotoHeight));
        fillKeptFolder(
            dir, kTenThousandPhotos, 3,
            [](int i) {
                char name[32];
                // Padding to five digits keeps name order equal to index order: 42 gives
                // IMG_00042.jpg.
                std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
                return std::string(name);
            },
            [](const fs::path& partial, int i) {
                return writeSyntheticJPEG(partial, kTenThousandPhotoWidth, kTenThousandPhotoHeight, unsigned(i) + 1);
            });
        return dir;
    }();
    return folder;
}

}  // namespace vt::bench
