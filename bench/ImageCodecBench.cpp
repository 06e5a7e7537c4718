// SPDX-License-Identifier: GPL-3.0-or-later
// Encode and decode figures of the image layer: HEIC levels (the cost that dominates
// thumbnail generation), the other writers, and reduced decodes per format and size.
//
// The pictures come from a real photograph (exiv2-0.27.6/IMG_3578.heic under the fixtures
// folder: $VANTREL_FIXTURES, else ../shared/fixtures) so that the encoders see camera
// detail; without it a synthetic textured picture is used.
//
// The process runs with the program's allocator settings, as the program's encodes do: the
// allocator's thresholds decide whether a large picture's buffers are mapped afresh each time.
// The HEIC rows and the level writes give load1, the load average at their end.
#include "Cache/Store/HEICLevelWriter.h"
#include "Decoder/ImageIODecoder.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"
#include "Platform/System/AllocatorRetention.h"

#include "support/BusyMachine.h"
#include "support/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

using namespace vt;
using namespace vt::platform;

// First, as the program's main does, before any thread allocates.
[[maybe_unused]] const bool programAllocator = (limitAllocatorRetention(), true);

std::filesystem::path fixtures() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) return env;
    return "../shared/fixtures";
}

// The photograph at a long side of `longSide`, 8 or 16 bits, made once.
const Picture& photo(int longSide, int bits = 8) {
    static std::map<std::pair<int, int>, Picture> cache;
    auto& slot = cache[{longSide, bits}];
    if (!slot.isNull()) return slot;
    static const Picture original = [] {
        auto source = ImageSource::open(fixtures() / "exiv2-0.27.6" / "IMG_3578.heic");
        if (source) {
            if (auto picture = source->decode(true)) return *picture;
        }
        return vt::bench::syntheticPhoto(4032, 3024);
    }();
    const PixelSize size = fittedSize(original.width(), original.height(), longSide);
    slot = *resizePicture(original, size.width, size.height, bits);
    return slot;
}

void encodeLevel(benchmark::State& state, int bits) {
    const Picture& picture = photo(int(state.range(0)), bits == 10 ? 16 : 8);
    EncodeOptions options;
    options.bitsPerComponent = bits;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = ImageDestination::encode(picture, ImageFormat::heic, options);
        if (!encoded) state.SkipWithError(encoded.error().message.c_str());
        else bytes = encoded->size();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["load1"] = vt::bench::loadAverage();
    state.SetLabel(std::string("x265 preset ") + heicEncoderSettings().preset);
}

void BM_EncodeHEIC8(benchmark::State& state) { encodeLevel(state, 8); }
void BM_EncodeHEIC10(benchmark::State& state) { encodeLevel(state, 10); }
BENCHMARK(BM_EncodeHEIC8)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeHEIC10)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The whole level write: encode, temporary file, sync, rename.
void BM_WriteLevel2048(benchmark::State& state) {
    const Picture& picture = photo(2048, int(state.range(0)));
    const auto folder = std::filesystem::temp_directory_path() / "vt-codec-bench";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        if (!writeLevel(picture, folder / "2048.heic", Resolution::large, true)) state.SkipWithError("write failed");
    }
    state.counters["load1"] = vt::bench::loadAverage();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteLevel2048)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EncodeOther(benchmark::State& state) {
    const auto format = static_cast<ImageFormat>(state.range(0));
    const int bits = int(state.range(1));
    const Picture& picture = photo(2048, bits);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = ImageDestination::encode(picture, format);
        bytes = encoded ? encoded->size() : 0;
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel(imageFormatName(format) + " " + std::to_string(bits) + "-bit 2048 px");
}
BENCHMARK(BM_EncodeOther)
    ->Args({int(ImageFormat::jpeg), 8})
    ->Args({int(ImageFormat::png), 8})
    ->Args({int(ImageFormat::png), 16})
    ->Args({int(ImageFormat::tiff), 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 6000 x 4500 camera-sized source in each format, thumbnailed at each level size.
const std::string& encodedSource(ImageFormat format) {
    static std::map<ImageFormat, std::string> cache;
    auto& slot = cache[format];
    if (slot.empty()) slot = *ImageDestination::encode(photo(6000), format);
    return slot;
}

void BM_Thumbnail(benchmark::State& state) {
    const auto format = static_cast<ImageFormat>(state.range(0));
    const int size = int(state.range(1));
    auto source = ImageSource::fromBytes(encodedSource(format));
    ThumbnailOptions options;
    options.maxPixelSize = size;
    for (auto _ : state) {
        auto picture = source->thumbnail(options);
        if (!picture) state.SkipWithError(picture.error().message.c_str());
        benchmark::DoNotOptimize(picture);
    }
    state.SetLabel(imageFormatName(format) + " 6000 px source");
}
BENCHMARK(BM_Thumbnail)
    ->ArgsProduct({{int(ImageFormat::jpeg), int(ImageFormat::png), int(ImageFormat::tiff), int(ImageFormat::heic)},
                   {256, 2048}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Resize(benchmark::State& state) {
    const Picture& source = photo(6000);
    const int size = int(state.range(0));
    const PixelSize target = fittedSize(source.width(), source.height(), size);
    for (auto _ : state) {
        auto picture = resizePicture(source, target.width, target.height);
        benchmark::DoNotOptimize(picture);
    }
    state.SetLabel("Lanczos-3 from 6000 px");
}
BENCHMARK(BM_Resize)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeFixture(benchmark::State& state, const char* relative) {
    auto source = ImageSource::open(fixtures() / relative);
    if (!source) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        auto picture = source->decode();
        benchmark::DoNotOptimize(picture);
    }
    state.SetLabel(std::to_string(source->properties().pixelWidth) + "x" + std::to_string(source->properties().pixelHeight));
}
BENCHMARK_CAPTURE(BM_DecodeFixture, webp, "exiv2-0.27.6/exiv2-bug1199.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFixture, gif, "exempi-2.6.3/BlueSquare.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFixture, heic_iphone, "exiv2-0.27.6/IMG_3578.heic")->Unit(benchmark::kMillisecond);

// The cache's batch path: one decode of a camera-sized JPEG, all four levels.
void BM_GenerateFourLevels(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "vt-codec-bench-source.jpg";
    if (!ImageDestination::write(photo(6000), path, ImageFormat::jpeg)) {
        state.SkipWithError("cannot write the source");
        return;
    }
    for (auto _ : state) {
        PictureMap map = ImageIODecoder::generateThumbnails(path, {2048, 1024, 512, 256});
        if (map.size() != 4) state.SkipWithError("levels missing");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_GenerateFourLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
