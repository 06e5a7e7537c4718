// SPDX-License-Identifier: GPL-3.0-or-later
// The edit view's film look through the real OpenFX host and the host's own test effects.
#include "Develop/Export/OFXRenderHook.h"
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFXTestBundles.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/Film/PBFilmEngineLiveInstances.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

namespace vt {
namespace {

// Runs an edit view against a real OpenFX host with a test effect bundle and checks when the look
// is rendered, at what size, and that parameters reach the pixels. The fixture points the plug-in
// catalog at a fresh folder, scans it, then joins the host to the view through a render function
// and a set of live-instance callbacks. The test reads the bakes back from the log file, so its
// expectations rest on the log text. Draining the main queue lets pending work finish before each
// count, and a manual clock drives the delayed settle.
constexpr const char* kEffect = "org.vantrel.test.Everything";

struct OFXHostViewFixture : ::testing::Test {
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::unique_ptr<test::ManualClockScope> clock;
    std::unique_ptr<PBSkiaRawEditView> view;
    std::size_t logStart = 0;

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        const std::filesystem::path folder = test::freshPluginHome();
        test::installBundle(folder, "VTTestEffects");
        // The provider holds its own copy of the folder because the catalog keeps the lambda after
        // SetUp has returned. It has to be in place before the scan below, which would otherwise
        // not look in the test folder.
        OFXPluginCatalog::shared().setSettingsForTesting([folder] {
            OFXScanSettings settings;
            settings.folders = {folder};
            settings.user = ::geteuid();
            return settings;
        });
        PBOFXHost::scanAndDescribe();
        // What the application installs at start-up.
        pbSetOFXRenderFunction([](const std::string& plugin, float* rgba, int w, int h, const ValueMap& params) {
            return PBOFXHost::renderPlugin(plugin, rgba, w, h, &params);
        });
        PBFilmEngineLiveInstances live;
        live.discoveredIdentifiers = [] { return PBOFXHost::discoveredIdentifiers(); };
        live.begin = [](const std::string& id, const std::optional<ValueMap>& params) {
            // An absent parameter set becomes a null pointer. Otherwise the pointer refers to the
            // caller's optional and is good only for this call.
            return PBOFXHost::beginLiveInstanceForPlugin(id, params ? &*params : nullptr);
        };
        live.destroy = [](const std::string& id) { PBOFXHost::destroyLiveInstance(id); };
        pbSetFilmEngineLiveInstances(live);

        // Created before the view, so that the view's timers run on the manual clock from the
        // start.
        clock = std::make_unique<test::ManualClockScope>();
        backend->files["/a.dng"] = {true, true, false, 1200, 800, "Cam"};
        view = std::make_unique<PBSkiaRawEditView>("/a.dng", std::nullopt, backend);
        view->resize(1400, 900);
        view->show();
        platform::MainQueue::drain();
        // Taken after the drain, so whatever opening the view logged stays out of the counts.
        logStart = logText().size();
    }
    void TearDown() override {
        // The view goes first, while the clock and the host callbacks it may still use are in
        // place; the host's instances go last.
        view.reset();
        platform::MainQueue::drain();
        clock.reset();
        pbSetFilmEngineLiveInstances({});
        pbSetOFXRenderFunction(nullptr);
        PBOFXHost::destroyAllInstancesForTesting();
    }

    static std::string logText() {
        std::ifstream in(FileLogger::shared().logFileURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The bake lines logged since the view opened, each cut to its size and kind.
    std::vector<std::string> bakes() const {
        // The whole log is read again on each call and cut at logStart, which holds as long as the
        // log only grows.
        std::vector<std::string> out;
        std::istringstream lines(logText().substr(logStart));
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("[OFX] bake #");
            if (at == std::string::npos) continue;
            // The marker is 12 characters long, so the search starts at the bake number and stops
            // at the space after it. "[OFX] bake #3 480x320 (draft):" gives "480x320 (draft)".
            const auto size = line.find(' ', at + 12) + 1;
            out.push_back(line.substr(size, line.find(':', size) - size));
        }
        return out;
    }
};

TEST_F(OFXHostViewFixture, TheTestEffectBakesDraftThenFullAndCollapsesRequestsWhileBusy) {
    view->setOFXPluginIdentifier(std::string(kEffect), std::string("Everything"));
    platform::MainQueue::drain();
    EXPECT_TRUE(PBOFXHost::hasLiveInstanceForPlugin(kEffect)) << "the panel's live instance";
    ASSERT_EQ(bakes(), std::vector<std::string>{"1200x800 (full)"});
    const TextureRef plain = view->filmEngine().image();
    ASSERT_TRUE(plain);

    // A drag step, then the settle 0.6 s after it.
    view->setSliderValue(0, 0.5f);
    view->ofxTouchInteractive();
    view->scheduleScopeUpdate();
    platform::MainQueue::drain();
    clock->advance(0.7);
    EXPECT_EQ(bakes(), (std::vector<std::string>{"1200x800 (full)", "480x320 (draft)", "1200x800 (full)"}));

    // Ten requests while a bake runs: one more bake after it.
    auto gate = std::make_shared<std::promise<void>>();
    // Occupies the bake queue until the gate opens, so the requests below pile up behind it.
    view->ofxQueue()->async([opened = gate->get_future().share()] { opened.wait(); });
    // Eleven rounds: the first starts a bake that waits at the gate, and the other ten merge into
    // one follow-up. With the three bakes before, that makes five.
    for (int i = 0; i < 11; ++i) {
        view->setSliderValue(0, 0.1f * static_cast<float>(i));
        view->scheduleOFXUpdate();
    }
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(bakes().size(), 5u);

    // The plug-in's parameters reach the render: gain 0 makes the look black.
    view->setOFXParams(ValueMap{{"gain", Value(ValueArray{Value(0.0)})}});
    platform::MainQueue::drain();
    ASSERT_EQ(bakes().size(), 6u);
    const TextureRef dark = view->filmEngine().image();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->pixels<std::uint16_t>()[0], 0u);

    view->setOFXPluginIdentifier(std::nullopt, std::nullopt);
    // Checked without a drain, so the instance has to be gone by the time the setter returns.
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEffect)) << "removing the plug-in destroys its live instance";
}

}  // namespace
}  // namespace vt
