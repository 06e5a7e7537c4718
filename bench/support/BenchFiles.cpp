// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BenchFiles.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vt::bench {

namespace fs = std::filesystem;

namespace {

// Provides the files benchmarks work on: a per-process scratch folder, kept photo folders filled
// on demand, and synthetic DNGs. The scratch folder is created by the first call to scratchDir and
// removed when the program's statics are destroyed. freshFolder, linkedCopy and writeSyntheticDng
// all place their output in it, while fillKeptFolder writes to whatever folder the caller names.
// fillKeptFolder and linkedCopy both rely on the ".part" marker that partialFileFor puts into a
// name, so the two must keep agreeing on it.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& scratchDir() {
    static const ScratchFolder folder;
    return folder.path;
}

fs::path freshFolder(std::string_view label) {
    std::string pattern = (scratchDir() / label).string() + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, hence a writable string, and creates the
    // folder under the name it settled on.
    return fs::path(::mkdtemp(pattern.data()));
}

void fillKeptFolder(const fs::path& dir, int count, int threads, const std::function<std::string(int)>& name,
                    const std::function<bool(const fs::path&, int)>& write) {
    fs::create_directories(dir);
    std::atomic<int> next{0};
    auto writer = [&] {
        // The shared counter hands each index to one thread. With count 3 and two threads, 0, 1
        // and 2 are written, each thread then draws a number of 3 or more and stops.
        for (int i; (i = next++) < count;) {
            const fs::path file = dir / name(i);
            // A file reaches its final name only through the rename below, so one that exists is
            // taken as whole and a later run fills just the gaps.
            if (fs::exists(file)) continue;
            const fs::path partial = partialFileFor(file);
            // Starts out as an error so that a write returning false takes the same cleanup path
            // as a failed rename. A successful rename clears it.
            std::error_code ec{EIO, std::generic_category()};
            if (write(partial, i)) fs::rename(partial, file, ec);
            if (ec) fs::remove(partial, ec);
        }
    };
    std::vector<std::thread> writers;
    // A thread count of zero or less still gets one writer. All are joined before returning
    // because the lambda refers to locals of this function.
    for (int t = 0; t < std::max(threads, 1); ++t) writers.emplace_back(writer);
    for (auto& w : writers) w.join();
}

fs::path partialFileFor(const fs::path& file) {
    static std::atomic<unsigned> writers{0};
    // Each thread draws its number once and keeps it: the second thread to ask in process 4711
    // writes a.jpg as a.jpg.part-4711-1. The partial file lies beside the final one, so the rename
    // stays within one folder.
    thread_local const unsigned writer = writers++;
    return file.string() + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(writer);
}

fs::path linkedCopy(const fs::path& folder, std::string_view label) {
    // Links share their data with the originals: removing the copy leaves the kept files alone,
    // but writing into a linked file in place would change both. Hard links also need both folders
    // on one file system. Subfolders are not copied.
    const fs::path copy = freshFolder(label);
    for (const auto& entry : fs::directory_iterator(folder))
        // Not a half file another program is writing (see partialFileFor).
        if (entry.is_regular_file() && entry.path().filename().string().find(".part") == std::string::npos)
            fs::create_hard_link(entry.path(), copy / entry.path().filename());
    return copy;
}

void touchFile(const fs::path& file) {
    // Without O_TRUNC a file that already exists keeps its contents.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

fs::path writeSyntheticDng(const std::string& name, std::span<const std::uint8_t> cfa) {
    const fs::path p = scratchDir() / name;
    const std::uint32_t width = 6000, height = 4000;
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    const std::uint8_t version[4] = {1, 4, 0, 0};
    const float matrix[9] = {0.7309f, -0.1403f, -0.0519f, -0.8474f, 1.6008f, 0.2622f, -0.2433f, 0.2826f, 0.8064f};
    const float neutral[3] = {0.58f, 1.0f, 0.72f};
    // 36 entries mean a 6 x 6 pattern; every other size is described as 2 x 2.
    const std::uint16_t side = cfa.size() == 36 ? 6 : 2;
    const std::uint16_t repeat[2] = {side, side};
    const std::uint32_t white = 16383;
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_MAKE, "Vantrel");
    TIFFSetField(tif, TIFFTAG_MODEL, "Bench");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, std::uint16_t(21));
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0u);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, int(cfa.size()), cfa.data());
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<std::uint16_t> row(width);
    // A fixed seed and unsigned wrap-around give the same pixels on every run.
    std::uint32_t noise = 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The largest base is 11999 + 900 + 255 = 13154, below the white of 16383. Squares of
            // 400 pixels whose column and row numbers add up to a multiple of 9 gain 9000,
            // reaching at most 22154, which supplies the clipped highlights. The first pixel is 0
            // + 0 + 60, plus 9000, so 9060.
            const std::uint32_t base = (x * 9 + y * 5) % 12000 + ((x / 7 + y / 5) % 2) * 900 + (noise >> 24);
            row[x] = std::uint16_t(std::min<std::uint32_t>(base + ((x / 400 + y / 400) % 9 == 0 ? 9000 : 0), 65535));
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return p;
}

const fs::path& syntheticBayerDng() {
    static const fs::path path = writeSyntheticDng("synthetic-24mp.dng", kRggb);
    return path;
}

}  // namespace vt::bench
