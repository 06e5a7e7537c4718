// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a pasted 6000×4000 screenshot into a feedback attachment (encodeImageToFit: PNG,
// then JPEG at quality 80 and shrinking scales) against libvips' `vips pngsave` and
// `vips jpegsave --Q 80` on the same picture. The picture is interface-like (flat panels,
// lines of glyph-sized marks) with a photograph-like panel of gradients and grain, so its
// PNG misses the 5.2 MB limit and the JPEG path runs. vips reads it from a binary PPM,
// the cheapest input it has; its figures include starting the program, as a user would pay
// them. Counters: "output_bytes" and, for ours, "jpeg_scale_percent" (0 for PNG).
#include "Feedback/EncodeImageToFit.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vt::platform::Picture;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const Picture& screenshot() {
    static const Picture picture = [] {
        auto buffer = vt::platform::PictureBuffer::allocate(kWidth, kHeight, vt::platform::PixelFormat::rgba8());
        std::mt19937 random(5);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = buffer->row(y);
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = row + x * 4;
                std::uint8_t r, g, b;
                if (x > 3600 && y > 600 && y < 3600) {  // the photograph
                    const int grain = int(random() % 24) - 12;
                    r = std::uint8_t(std::clamp(40 + x / 30 + grain, 0, 255));
                    g = std::uint8_t(std::clamp(60 + y / 20 + grain, 0, 255));
                    b = std::uint8_t(std::clamp(120 + (x + y) / 60 + grain, 0, 255));
                } else if (y < 80) {  // title bar
                    r = g = b = 236;
                } else if (x < 700) {  // sidebar
                    r = 246, g = 246, b = 248;
                } else {
                    r = g = b = 255;
                }
                // Lines of text: glyph-sized dark marks on every 28th band of 18 rows.
                if ((x < 3600 || y < 600 || y >= 3600) && y % 28 < 18 && (x / 9 + y / 28) % 7 != 0 &&
                    ((x * 31 + y * 17) % 11) < 4) {
                    r = g = b = 30;
                }
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
        }
        return std::move(*buffer).freeze(vt::platform::ColorSpace::sRGB());
    }();
    return picture;
}

void BM_EncodeImageToFit(benchmark::State& state) {
    const vt::AttachmentImage image = vt::AttachmentImage::fromPicture(screenshot());
    std::size_t bytes = 0;
    double percent = 0;
    for (auto _ : state) {
        auto fit = vt::encodeImageToFit(image);
        if (!fit) {
            state.SkipWithError("nothing fits");
            break;
        }
        bytes = fit->bytes.size();
        percent = 0;
        if (fit->mime == "image/jpeg") {
            const std::string& note = fit->note.value_or("");
            percent = note.rfind("scaled to ", 0) == 0 ? std::atof(note.c_str() + 10) : 100;
        }
        benchmark::DoNotOptimize(fit);
    }
    state.counters["output_bytes"] = double(bytes);
    state.counters["jpeg_scale_percent"] = percent;
}

// The picture as a binary PPM for vips, written once and removed at exit.
struct TemporaryFile {
    fs::path path;
    ~TemporaryFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

const fs::path& ppm() {
    static const TemporaryFile file{[] {
        const fs::path file = fs::temp_directory_path() / ("vt-fitbench-" + std::to_string(::getpid()) + ".ppm");
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        const Picture& picture = screenshot();
        std::string row(std::size_t(kWidth) * 3, '\0');
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* p = picture.row(y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) row[std::size_t(x) * 3 + std::size_t(c)] = char(p[x * 4 + c]);
            out.write(row.data(), std::streamsize(row.size()));
        }
        return file;
    }()};
    return file.path;
}

void runVips(benchmark::State& state, const std::string& operation, const std::string& extension,
             const std::vector<std::string>& options) {
    const fs::path output = fs::temp_directory_path() / ("vt-fitbench-" + std::to_string(::getpid()) + extension);
    std::vector<std::string> arguments = {"vips", operation, ppm().string(), output.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (auto _ : state) {
        if (!vt::bench::PeerTool(arguments).discardOutput().discardErrors().run().succeeded()) {
            state.SkipWithError("vips is not installed or failed");
            break;
        }
    }
    std::error_code ec;
    state.counters["output_bytes"] = double(fs::file_size(output, ec));
    fs::remove(output, ec);
}

void BM_VipsPngSave(benchmark::State& state) {
    runVips(state, "pngsave", ".png", {});
}

void BM_VipsJpegSaveQ80(benchmark::State& state) {
    runVips(state, "jpegsave", ".jpg", {"--Q", "80"});
}

}  // namespace

BENCHMARK(BM_EncodeImageToFit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsPngSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsJpegSaveQ80)->Unit(benchmark::kMillisecond)->UseRealTime();
