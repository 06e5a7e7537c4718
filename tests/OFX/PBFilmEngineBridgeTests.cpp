// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Bridge/PBFilmEngineBridge.h"
#include "OFX/Bridge/PBInProcessFilmEngine.h"
#include "OFXHostFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vt {
namespace {

// Checks the static bridge in front of the film engine: first the slot that holds an injected
// backend, then the engine object that the bridge hands out. The second test walks one plug-in
// through listing, live instance, parameter edit, button, render and teardown. Its steps share the
// live instance, so their order matters.
class PBFilmEngineBridgeTest : public test::OFXHostTest {};

TEST_F(PBFilmEngineBridgeTest, TheSlotHoldsWhatWasStoredLast) {
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
    auto backend = std::make_shared<PBInProcessFilmEngine>();
    PBFilmEngineBridge::setBackend(backend);
    PBFilmEngineBridge::setBackend(PBFilmEngineBridge::backend());  // the same object again stays
    EXPECT_EQ(PBFilmEngineBridge::backend(), backend);
    PBFilmEngineBridge::setBackend(nullptr);
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
    EXPECT_EQ(backend.use_count(), 1);  // released by the slot
    EXPECT_FALSE(PBFilmEngineBridge::extensionEngineBuild());
    EXPECT_FALSE(PBFilmEngineBridge::shouldOfferEngineDownload());
}

TEST_F(PBFilmEngineBridgeTest, EveryCallReachesTheInProcessHost) {
    PBFilmEngineBackend& engine = PBFilmEngineBridge::engine();
    EXPECT_EQ(engine.renderablePlugins().size(), 2u);
    // One more than the renderable list, because the generator is discovered although the host has
    // no context to render it in.
    EXPECT_EQ(engine.discoveredIdentifiers().size(), 3u);
    // The page, the two groups, the push button and the parametric curve count as parameters too.
    EXPECT_EQ(engine.parametersForPlugin(test::kEverything).size(), 22u);

    const ValueMap gain{{"gain", ValueArray{0.5}}};
    EXPECT_EQ(engine.beginLiveInstanceForPlugin(test::kEverything, &gain), std::nullopt);
    EXPECT_TRUE(engine.hasLiveInstanceForPlugin(test::kEverything));
    const Value invert(ValueArray{true});
    EXPECT_EQ(engine.setParam("invert", &invert, test::kEverything), std::nullopt);
    EXPECT_EQ(engine.pressButton("reset", test::kEverything), std::nullopt);

    std::vector<float> frame{0.5f, 0.25f, 1.0f, 0.5f};
    EXPECT_EQ(engine.renderPlugin(test::kEverything, frame.data(), 1, 1, &gain), std::nullopt);
    // The gain comes from the dictionary and the inversion from the earlier setParam on the live
    // instance: 0.5 * 0.5 = 0.25 becomes 0.75, 0.25 becomes 0.875, 1.0 becomes 0.5, and alpha
    // stays 0.5.
    EXPECT_EQ(frame, (std::vector<float>{0.75f, 0.875f, 0.5f, 0.5f}));

    engine.purgeCaches(true);
    engine.destroyLiveInstance(test::kEverything);
    EXPECT_FALSE(engine.hasLiveInstanceForPlugin(test::kEverything));
    EXPECT_NE(engine.scanAndDescribe().find("org.vantrel.test.Everything"), std::string::npos);
    EXPECT_EQ(engine.syncLiveInstanceForPlugin("nope", nullptr), std::optional<std::string>("plugin 'nope' not found"));
}

}  // namespace
}  // namespace vt
