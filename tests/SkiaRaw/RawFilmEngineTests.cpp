// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/OFXBakeSignature.h"
#include "SkiaRaw/Film/OFXScaledSourceCache.h"
#include "SkiaRaw/Film/RawFilmEngine.h"

#include "FakeRawDecodeBackend.h"
#include "Develop/Core/HalfFloat.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace vt {
namespace {

// ---- signature

TEST(OFXBakeSignature, WritesEveryInputInItsPlace) {
    // Only some inputs are set, each to a distinct value, so a swapped pair would show in the
    // text; the rest appear with their defaults.
    OFXBakeSignatureInputs in;
    in.adjust[0] = 1.25f;
    in.adjust[3] = -40;
    in.printL0 = 0.125f;
    in.curveLUT = 7;
    in.lutSize = 33;
    in.lutDomain = 2;
    in.hslLUT = 9;
    in.fullRaster = 42;
    in.generation = 3;
    in.edge = 480;
    in.identifier = "com.example.film";
    in.wheels.x[1] = 0.5f;
    // Sections are separated by bars and most open with a letter that names them. The wheel
    // section holds nineteen numbers, and the 0.5 in second place is x[1].
    EXPECT_EQ(pbOFXBakeSignature(in),
              "1.25,0,0,-40,0,0,0,0,0,0,0,0,|f110001111|p0.125,1|c7|l0|ls33|ld2|w0,0.5,0,0,0,0,0,0,0,0,0,0,1,1,1,1,"
              "0.12,0.22,0.22,|h9|r42|g3|e480|icom.example.film");
}

TEST(OFXBakeSignature, EachInputChangesIt) {
    const OFXBakeSignatureInputs base;
    const std::string reference = pbOFXBakeSignature(base);
    // Each entry alters a single input. The 0.001 slider step is there because a signature rounded
    // for display would miss it and leave an old bake on screen.
    const std::vector<std::pair<const char*, std::function<void(OFXBakeSignatureInputs&)>>> changes = {
        {"slider", [](auto& i) { i.adjust[11] = 0.5f; }},
        {"slider below display precision", [](auto& i) { i.adjust[0] = 1e-3f; }},
        {"enabled", [](auto& i) { i.ofxEnabled = false; }},
        {"lut enabled", [](auto& i) { i.lutEnabled = false; }},
        {"print bound", [](auto& i) { i.printL1 = 0.9f; }},
        {"curve image", [](auto& i) { i.curveLUT = 1; }},
        {"wheel", [](auto& i) { i.wheels.range[2] = 0.3f; }},
        {"raster", [](auto& i) { i.fullRaster = 5; }},
        {"generation", [](auto& i) { i.generation = 1; }},
        {"edge", [](auto& i) { i.edge = 1600; }},
        {"plug-in", [](auto& i) { i.identifier = "x"; }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh copy each time, so that one change cannot hide behind the one before it.
        OFXBakeSignatureInputs in = base;
        change(in);
        EXPECT_NE(pbOFXBakeSignature(in), reference) << name;
    }
}

// ---- scaled-source cache

TEST(OFXScaledSourceCache, KeepsTheDraftAndFullReductionsSideBySide) {
    OFXScaledSourceCache cache;
    const TextureRef raster = test::greyRaster(2000, 1000);
    // The edge limits the longer side, so 2000 by 1000 becomes 480 by 240.
    const TextureRef draft = cache.reduced(raster, 480);
    const TextureRef full = cache.reduced(raster, 1600);
    ASSERT_TRUE(draft && full);
    EXPECT_EQ(draft->width(), 480);
    EXPECT_EQ(full->width(), 1600);
    EXPECT_EQ(cache.reductionCount(), 2u);
    for (int i = 0; i < 3; ++i) {
        // Equal references, not just equal pixels: the cached image itself is handed back.
        EXPECT_EQ(cache.reduced(raster, 480), draft);
        EXPECT_EQ(cache.reduced(raster, 1600), full);
    }
    EXPECT_EQ(cache.reductionCount(), 2u) << "alternating does not reduce again";

    // Same size and same content but a different image, which shows that the cache goes by
    // identity.
    const TextureRef other = test::greyRaster(2000, 1000);
    EXPECT_NE(cache.reduced(other, 480), draft) << "a new raster never hits";
    // Only the draft slot was replaced, so the count rises by one and the full slot still answers
    // for the old raster.
    EXPECT_EQ(cache.reductionCount(), 3u);
    EXPECT_EQ(cache.reduced(raster, 1600), full) << "the full slot kept the old raster's reduction";
    EXPECT_EQ(cache.reduced(nullptr, 480), nullptr);
}

// ---- the engine

// A plug-in that halves red, paints the right half of its first row (the bottom of the
// picture) pure green and records what it was given, with the blue of its first and last rows
// (the source's blue grows downwards).
struct FakePlugin {
    // Rendering happens on the bake queue while the test thread counts, so the recorded lists are
    // guarded.
    std::mutex mutex;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> identifiers;
    std::vector<std::pair<float, float>> firstAndLastRowBlue;
    bool fail = false;

    // The returned function keeps a pointer to this object, so the plug-in has to outlive any bake
    // that uses it.
    PBOFXRenderCallable callable() {
        return [this](const std::string& id, float* rgba, int w, int h, const ValueMap&) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            sizes.emplace_back(w, h);
            identifiers.push_back(id);
            // Samples blue, offset 2 of the four channels, in the middle column. At 800 by 400
            // that is float 1602 for the first row and 1278402 for the last.
            firstAndLastRowBlue.emplace_back(rgba[(w / 2) * 4 + 2], rgba[(std::size_t(h - 1) * w + w / 2) * 4 + 2]);
            // Failing comes after the recording, so failed attempts count as renders too, and the
            // buffer is left as it came.
            if (fail) return std::string("boom");
            for (int i = 0; i < w * h; ++i) rgba[i * 4] *= 0.5f;
            for (int x = w / 2; x < w; ++x) {
                rgba[x * 4] = rgba[x * 4 + 2] = 0;
                rgba[x * 4 + 1] = 1;
            }
            return std::nullopt;
        };
    }
    std::size_t renders() {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
};

struct FilmEngineFixture : ::testing::Test {
    // Settling depends on a delay; with a manual clock it elapses only when a test advances the
    // time.
    std::unique_ptr<test::ManualClockScope> clock;
    // The queue is serial, so one blocked task holds back every bake queued behind it.
    platform::QueuePtr queue = platform::DispatchQueue::serial("test.ofx", platform::QoS::utility);
    FakePlugin plugin;
    TextureRef raster = test::colourRamp(800, 400, true);
    bool haveRaster = true;
    std::uint64_t generation = 1;
    float exposure = 0;
    int renders = 0;
    std::vector<std::string> logLines;
    std::vector<std::string> liveCalls;
    std::unique_ptr<RawFilmEngine> engine;

    // The manual clock is in place before the engine exists, so no timer can be started on real
    // time.
    void SetUp() override {
        platform::MainQueue::adoptCurrentThreadAsMain();
        clock = std::make_unique<test::ManualClockScope>();
        engine = makeEngine("FilmEngineTests");
    }
    // The engine goes first, then the drain runs whatever it left on the main queue, and the clock
    // is removed last because timers may still refer to it.
    void TearDown() override {
        engine.reset();
        platform::MainQueue::drain();
        clock.reset();
    }

    std::unique_ptr<RawFilmEngine> makeEngine(const std::string& className) {
        RawFilmEngine::Hooks hooks;
        hooks.setNeedsRender = [this] { ++renders; };
        hooks.hasFullRaster = [this] { return haveRaster; };
        hooks.generation = [this] { return generation; };
        // Gathers the inputs at the moment the engine asks. The exposure goes into both the values
        // and the signature, so changing it makes a bake necessary, while repeating an earlier
        // value makes the signatures match again.
        hooks.capture = [this] {
            RawFilmEngine::Capture c;
            c.source = raster;
            c.values.values[0] = exposure;
            c.signature.adjust[0] = exposure;
            // The raster's ID is part of the signature, so another image with the same settings
            // still leads to a new bake.
            c.signature.fullRaster = raster ? raster->uniqueID() : 0;
            c.render = plugin.callable();
            return c;
        };
        hooks.log = [this](const std::string& line) { logLines.push_back(line); };
        PBFilmEngineLiveInstances live;
        live.discoveredIdentifiers = [] { return std::vector<std::string>{"film.a", "film.b"}; };
        // Returning nothing means success; the call is only noted, so tests can count how often an
        // instance is created or destroyed.
        live.begin = [this](const std::string& id, const std::optional<ValueMap>&) -> std::optional<std::string> {
            liveCalls.push_back("begin " + id);
            return std::nullopt;
        };
        live.destroy = [this](const std::string& id) { liveCalls.push_back("destroy " + id); };
        hooks.liveInstances = live;
        return std::make_unique<RawFilmEngine>(className, queue, std::move(hooks));
    }

    // Keeps only the numbered bake lines, so messages such as render failures do not shift the
    // indexes used in the tests.
    std::vector<std::string> bakeLines() const {
        std::vector<std::string> out;
        for (const auto& line : logLines)
            if (line.rfind("[OFX] bake #", 0) == 0) out.push_back(line);
        return out;
    }
    static bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Holds the bake queue until the returned promise is set.
    std::shared_ptr<std::promise<void>> blockQueue() {
        auto gate = std::make_shared<std::promise<void>>();
        // A shared future can be copied into the task, whereas a plain one would make the lambda
        // move-only.
        auto opened = gate->get_future().share();
        queue->async([opened] { opened.wait(); });
        return gate;
    }
    // Choosing a plug-in asks for a bake by itself, so after the drain the first image is normally
    // there.
    void pickPlugin(const std::string& id = "film.a") {
        engine->setPluginIdentifier(id, std::string("Film A"));
        platform::MainQueue::drain();
    }
};

TEST_F(FilmEngineFixture, DraggingBakesADraftThenAFullBakeOnceInputSettles) {
    pickPlugin();
    ASSERT_EQ(plugin.renders(), 1u);
    EXPECT_EQ(plugin.sizes[0], std::make_pair(800, 400)) << "full edge: the 800 px raster as it is";
    ASSERT_TRUE(engine->image());
    EXPECT_EQ(engine->image()->format(), PixelFormat::rgba16f);
    EXPECT_NEAR(halfToFloat(engine->image()->pixels<std::uint16_t>()[3]), 1.0f, 1e-6f) << "opaque";
    // The plug-in sees the picture bottom row first, and its first row comes back as the bottom.
    EXPECT_GT(plugin.firstAndLastRowBlue[0].first, 0.9f);
    EXPECT_LT(plugin.firstAndLastRowBlue[0].second, 0.1f);
    // Reads the green half float of one pixel; the factor 800 ties it to the full-size bake.
    const auto green = [&](int x, int y) {
        return halfToFloat(engine->image()->pixels<std::uint16_t>()[(std::size_t(y) * 800 + x) * 4 + 1]);
    };
    // Row 399 is the bottom of the picture and was the plug-in's first row, whose right half it
    // painted green. The two checks below show that the top row and the left half were spared.
    EXPECT_EQ(green(600, 399), 1.0f);
    EXPECT_LT(green(600, 0), 0.5f);
    EXPECT_LT(green(200, 399), 0.5f);

    // A drag: every step touches, then the scope update asks for a bake.
    for (int step = 1; step <= 3; ++step) {
        exposure = 0.1f * step;
        engine->touchInteractive();
        engine->scheduleUpdate();
        platform::MainQueue::drain();
        // Steps are 0.2 s apart, less than the settle delay, so each touch postpones settling
        // again.
        clock->advance(0.2);
    }
    EXPECT_TRUE(engine->interactive());
    // Only a lower bound, as neighbouring steps may share a bake; the exact number is taken from
    // the counter below.
    ASSERT_GE(plugin.renders(), 2u);
    EXPECT_EQ(plugin.sizes.back(), std::make_pair(480, 240)) << "drafts while dragging";
    const std::size_t drafts = plugin.renders();

    // The loop already let 0.2 s pass after the last touch, so this reaches 0.5 s and the next
    // step 0.7 s. The settle delay ends somewhere between the two.
    clock->advance(0.3);
    EXPECT_TRUE(engine->interactive()) << "0.5 s after the last touch: still dragging";
    clock->advance(0.2);
    EXPECT_FALSE(engine->interactive());
    // Settling adds exactly one bake, at full size, without another request from the caller.
    ASSERT_EQ(plugin.renders(), drafts + 1);
    EXPECT_EQ(plugin.sizes.back(), std::make_pair(800, 400));

    const auto lines = bakeLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[1], "480x240 (draft): scale ")) << lines[1];
    EXPECT_TRUE(contains(lines.back(), "800x400 (full)")) << lines.back();
    EXPECT_TRUE(contains(lines.back(), "(cpu) + tofloat ")) << lines.back();

    // A commit settles at once.
    exposure = 1;
    engine->touchInteractive();
    // No time is advanced here: settle() ends the drag directly and the bake that follows is a
    // full one.
    engine->settle();
    platform::MainQueue::drain();
    EXPECT_FALSE(engine->interactive());
    EXPECT_EQ(plugin.sizes.back(), std::make_pair(800, 400));
}

TEST_F(FilmEngineFixture, RequestsWhileBusyCollapseIntoOneBake) {
    pickPlugin();
    const std::size_t before = plugin.renders();

    // With the queue held, the first bake cannot finish, so every request below meets a busy
    // engine.
    auto gate = blockQueue();
    exposure = 0.5f;
    engine->scheduleUpdate();
    EXPECT_TRUE(engine->busy());
    // None of these ten values starts a bake of its own. They only mark the engine dirty, and the
    // follow-up reads the last one, 1.9.
    for (int i = 0; i < 10; ++i) {
        exposure = 1.0f + 0.1f * i;
        engine->scheduleUpdate();
    }
    EXPECT_TRUE(engine->dirty());
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), before + 2) << "the running bake and one follow-up";
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(engine->dirty());

    // Inputs that end where the running bake started: no follow-up.
    gate = blockQueue();
    // The running bake was started with 3. The detour to 4 marks the engine dirty, but at the end
    // the inputs match what was just baked, so the count grows by one and not two.
    exposure = 3;
    engine->scheduleUpdate();
    exposure = 4;
    engine->scheduleUpdate();
    exposure = 3;
    engine->scheduleUpdate();
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), before + 3);

    // Nothing changed: a scope refresh bakes nothing.
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), before + 3);
}

TEST_F(FilmEngineFixture, StaleResultsAreDroppedAndFailuresKeepThePreviousImage) {
    pickPlugin();
    const TextureRef first = engine->image();
    ASSERT_TRUE(first);

    // A new decode while the bake runs: the result is not shown.
    auto gate = blockQueue();
    exposure = 1;
    engine->scheduleUpdate();
    // The bake captured the old generation, so its result no longer matches when it arrives.
    ++generation;
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_EQ(engine->image(), first);

    // Another plug-in while the bake runs: dropped too; the new plug-in's own bake lands.
    gate = blockQueue();
    exposure = 2;
    engine->scheduleUpdate();
    // The identifier changes while a bake for film.a is still held. That result must not appear
    // under the new plug-in, which gets its own bake afterwards.
    engine->setPluginIdentifier(std::string("film.b"), std::string("Film B"));
    EXPECT_FALSE(engine->image()) << "a new plug-in drops the old look at once";
    gate->set_value();
    platform::MainQueue::drain();
    ASSERT_TRUE(engine->image());
    EXPECT_EQ(plugin.identifiers.back(), "film.b");
    const TextureRef second = engine->image();

    plugin.fail = true;
    exposure = 3;
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    // The failed bake leaves the last good image in place instead of clearing the look.
    EXPECT_EQ(engine->image(), second);
    EXPECT_TRUE(contains(bakeLines().back(), " ms FAILED")) << bakeLines().back();
    EXPECT_EQ(logLines.back(), "[OFX] render 'film.b' failed: boom");

    plugin.fail = false;
    // The exposure is still 3, the same inputs as the failed bake. A failure must therefore not be
    // remembered as baked, or this request would be skipped as unchanged.
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    EXPECT_NE(engine->image(), second) << "the next request bakes again";
}

TEST_F(FilmEngineFixture, NothingBakesWithoutPluginRasterOrSwitch) {
    // There is no plug-in yet, so the request has nothing to run.
    engine->scheduleUpdate();
    haveRaster = false;
    pickPlugin();
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), 0u) << "no bake before the full-size decode";

    haveRaster = true;
    // The arrival of the raster alone starts nothing in this test; it takes a new request to get
    // the first bake.
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    ASSERT_EQ(plugin.renders(), 1u);
    const TextureRef baked = engine->image();

    engine->setEnabled(false);
    // The exposure differs from the last bake, so it is the switch that prevents this one and not
    // an unchanged signature.
    exposure = 1;
    engine->scheduleUpdate();
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), 1u) << "off: no bake";
    EXPECT_EQ(engine->image(), baked) << "the look is kept while off";

    // Back to the exposure of the kept image. With any other value, switching on would find the
    // look outdated and bake.
    exposure = 0;
    engine->setEnabled(true);
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), 1u) << "back on with the same settings: the kept look, no bake";
    EXPECT_EQ(engine->image(), baked);
}

TEST_F(FilmEngineFixture, PluginAndParameterSetters) {
    pickPlugin();
    EXPECT_EQ(liveCalls, std::vector<std::string>{"begin film.a"});
    const TextureRef baked = engine->image();

    // The same plug-in with a new label: only the label.
    engine->setPluginIdentifier(std::string("film.a"), std::string("Renamed"));
    // With the same identifier a missing label leaves the present one alone, so Renamed survives.
    engine->setPluginIdentifier(std::string("film.a"), std::nullopt);
    platform::MainQueue::drain();
    EXPECT_EQ(engine->label(), "Renamed");
    EXPECT_EQ(engine->image(), baked);
    EXPECT_EQ(liveCalls.size(), 1u);

    // Empty parameters are none, and none again changes nothing.
    const std::size_t bakes = plugin.renders();
    // An empty map is stored as no parameters at all, which was already the state, so neither call
    // bakes.
    engine->setParams(ValueMap{}, false);
    engine->setParams(std::nullopt, false);
    platform::MainQueue::drain();
    EXPECT_FALSE(engine->params());
    EXPECT_EQ(plugin.renders(), bakes);

    // New parameters bake; the same values again do not.
    const ValueMap grain{{"grain", Value(ValueArray{Value(0.5)})}};
    engine->setParams(grain, false);
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), bakes + 1);
    EXPECT_EQ(engine->bakeParams(), grain);
    engine->setParams(grain, false);
    platform::MainQueue::drain();
    EXPECT_EQ(plugin.renders(), bakes + 1);

    // A call that changes nothing still advances the settle sequence: a pending settle dies.
    engine->touchInteractive();
    const std::uint64_t seq = engine->settleSeq();
    // The values are the same as before, so nothing bakes, yet the sequence moves on. The settle
    // timer from the touch carries the older number and is ignored when it fires.
    engine->setParams(grain, true);
    EXPECT_GT(engine->settleSeq(), seq);
    clock->advance(1.0);
    EXPECT_TRUE(engine->interactive()) << "the touch's settle was superseded";

    // Removing the plug-in destroys its live instance; an empty identifier counts as none.
    engine->setPluginIdentifier(std::string(""), std::nullopt);
    EXPECT_FALSE(engine->identifier());
    EXPECT_EQ(liveCalls.back(), "destroy film.a");
    // Without a plug-in the label can still change, and no instance is begun or destroyed for it.
    engine->setPluginIdentifier(std::nullopt, std::string("Only a label"));
    EXPECT_EQ(engine->label(), "Only a label");
    EXPECT_EQ(liveCalls.size(), 2u);
}

TEST_F(FilmEngineFixture, ResetClearsThePluginButNotTheMachine) {
    pickPlugin();
    engine->setParams(ValueMap{{"k", Value(ValueArray{Value(1.0)})}}, true);
    engine->setEnabled(false);
    // The queue is held before switching on again, so a bake is certain to be under way when
    // reset() is called.
    auto gate = blockQueue();
    engine->setEnabled(true);
    ASSERT_TRUE(engine->busy());
    engine->reset();
    EXPECT_FALSE(engine->identifier());
    EXPECT_FALSE(engine->params());
    EXPECT_FALSE(engine->image());
    // Reset goes back to the defaults, and being enabled is one of them.
    EXPECT_TRUE(engine->enabled());
    EXPECT_FALSE(engine->interactive());
    // A bake already started cannot be recalled. The engine stays busy until it ends, which keeps
    // a second one from starting beside it.
    EXPECT_TRUE(engine->busy()) << "the running bake still finishes";
    gate->set_value();
    platform::MainQueue::drain();
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(engine->image()) << "its result has no plug-in to belong to";
}

TEST_F(FilmEngineFixture, AnEngineGoneBeforeItsBakeEndsIsLeftAlone) {
    pickPlugin();
    auto gate = blockQueue();
    exposure = 2;
    // This leaves a bake waiting on the queue, and the touch below leaves a settle timer; both
    // outlast the engine.
    engine->scheduleUpdate();
    engine->touchInteractive();
    engine.reset();
    gate->set_value();
    platform::MainQueue::drain();
    // Moves well past the settle delay, so the orphaned timer gets its chance to fire too.
    clock->advance(1.0);
    // There is no state left to inspect: the test passes by getting here without a late callback
    // reaching the destroyed engine.
    SUCCEED();
}

}  // namespace
}  // namespace vt
