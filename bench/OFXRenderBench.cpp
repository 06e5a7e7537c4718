// SPDX-License-Identifier: GPL-3.0-or-later
// One 24-megapixel frame (6000 × 4000 RGBA floats) through the test gain effect of the
// OpenFX host, warm instance reused: the two frame copies plus the plug-in's own pass over
// the multithread suite. The bundle is copied into a temporary plug-in folder.
#include "OFX/Host/OFXMemoryPressure.h"
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXBundleLayout.h"
#include "OFX/Plugins/OFXPluginCatalog.h"

#include <benchmark/benchmark.h>

#include "support/BenchFiles.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kEverything = "org.vantrel.test.Everything";

bool installTestEffects() {
    static const bool installed = [] {
        // In the program's scratch folder, which goes when the program ends.
        const fs::path folder = vt::bench::freshFolder("ofx-plugins");
        const std::string architecture = vt::OFXBundleLayout::architectureFolderName();
        const fs::path source = fs::path(VT_OFX_TEST_BUNDLES) / "VTTestEffects.ofx.bundle" / "Contents" / architecture /
                                "VTTestEffects.ofx";
        const fs::path target = folder / "VTTestEffects.ofx.bundle" / "Contents" / architecture / "VTTestEffects.ofx";
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (error) return false;
        vt::OFXPluginCatalog::shared().setSettingsForTesting([folder] {
            vt::OFXScanSettings settings;
            settings.folders = {folder};
            settings.user = ::geteuid();
            return settings;
        });
        vt::OFXMemoryPressure::shared().setLevelSourceForTesting([] { return vt::OFXMemoryPressureLevel::normal; });
        vt::PBOFXHost::scanAndDescribe();
        return vt::PBOFXHost::renderablePlugins().size() == 2;
    }();
    return installed;
}

void BM_OFXRender24MP(benchmark::State& state) {
    if (!installTestEffects()) {
        state.SkipWithError("the test effects bundle could not be installed");
        return;
    }
    constexpr int kWidth = 6000;
    constexpr int kHeight = 4000;
    std::vector<float> frame(std::size_t(kWidth) * kHeight * 4, 0.5f);
    const vt::ValueMap params{{"gain", vt::ValueArray{1.0}}};
    // The first render makes the warm instance and its clip buffers; later ones reuse them.
    if (const auto error = vt::PBOFXHost::renderPlugin(kEverything, frame.data(), kWidth, kHeight, &params)) {
        state.SkipWithError(error->c_str());
        return;
    }
    for (auto _ : state) {
        const auto error = vt::PBOFXHost::renderPlugin(kEverything, frame.data(), kWidth, kHeight, &params);
        if (error) state.SkipWithError(error->c_str());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size() * sizeof(float)));
    state.counters["MP"] = 24;
}
BENCHMARK(BM_OFXRender24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
