// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/ABI/OfxCore.h"
#include "OFX/Host/OFXMemoryPressure.h"
#include "OFX/Host/PBOFXHost.h"
#include "OFXHostFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

using test::kEverything;
using test::kGeneralOnly;

// Checks when the host creates, reuses, notifies and destroys plug-in instances, mainly by
// comparing the journal that the test effects write for the actions they receive. A live instance
// is begun explicitly and takes precedence in renders, while a warm one is left behind by a render
// that found no live instance. Tests clear the journal after their setup, so that the comparison
// covers just the step under test. The comparisons are exact, so an additional or reordered action
// fails them.
class PBOFXHostInstanceTest : public test::OFXHostTest {
protected:
    // The current value of one parameter as the live description shows it.
    static Value valueOf(const std::string& parameter) {
        // Gives an empty Value both for an unknown parameter and for one without a "value", which
        // is also the case while no live instance exists.
        for (const Value& description : PBOFXHost::parametersForPlugin(kEverything))
            if (description["name"] == Value(parameter)) {
                const Value* value = description.find("value");
                // The pointer leads into the temporary array of descriptions, so the value is
                // copied out before the loop ends.
                return value ? *value : Value();
            }
        return {};
    }

    // Room for 3 x 2 pixels of four floats, 24 in all; the 4 x 1 render below needs 16 and fits as
    // well.
    std::vector<float> frame_ = std::vector<float>(3 * 2 * 4, 0.25f);
};

// Differs from the default gain of 1.0, so applying it to a new instance is a real change.
const ValueMap kGainTwo{{"gain", ValueArray{2.0}}};

TEST_F(PBOFXHostInstanceTest, ALiveInstanceSeesItsDictionaryAtCreationAndARenderOnlyWhatChanged) {
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, &kGainTwo), std::nullopt);
    // No frame is known yet, so the instance gets a project size of 1920x1080. The dictionary is
    // applied right after creation, inside one begin/end pair.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionCreateInstance 1920x1080", "OfxActionBeginInstanceChanged",
                                               "OfxActionInstanceChanged gain", "OfxActionEndInstanceChanged"}));
    clearJournal();

    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 3, 2, &kGainTwo), std::nullopt);
    // The live instance already has gain 2.0, so the pair of change actions encloses nothing. In
    // the render line, 48 is the row size: 3 pixels of 4 floats of 4 bytes.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionBeginInstanceChanged", "OfxActionEndInstanceChanged",
                                               "OfxImageEffectActionBeginSequenceRender",
                                               "OfxImageEffectActionRender 3x2 48",
                                               "OfxImageEffectActionEndSequenceRender"}));
    // The render went to the live instance and left no second one behind.
    EXPECT_FALSE(PBOFXHost::hasWarmInstanceForTesting(kEverything));
}

TEST_F(PBOFXHostInstanceTest, AWarmInstanceIsToldEveryNamedParameterAndDroppedOnesGoBackToDefault) {
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 3, 2, &kGainTwo), std::nullopt);
    // Without a live instance the render creates its own, with the frame size as the project size.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionCreateInstance 3x2", "OfxActionBeginInstanceChanged",
                                               "OfxActionInstanceChanged gain", "OfxActionEndInstanceChanged",
                                               "OfxImageEffectActionBeginSequenceRender",
                                               "OfxImageEffectActionRender 3x2 48",
                                               "OfxImageEffectActionEndSequenceRender"}));
    EXPECT_TRUE(PBOFXHost::hasWarmInstanceForTesting(kEverything));
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));

    clearJournal();
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 4, 1, &kGainTwo), std::nullopt);
    // The warm instance is reused although the frame size changed, so there is no CreateInstance.
    // Unlike a live instance it is told about gain again even though the value is the same. A row
    // is now 4 * 16 = 64 bytes.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionBeginInstanceChanged", "OfxActionInstanceChanged gain",
                                               "OfxActionEndInstanceChanged",
                                               "OfxImageEffectActionBeginSequenceRender",
                                               "OfxImageEffectActionRender 4x1 64",
                                               "OfxImageEffectActionEndSequenceRender"}));

    // gain was named before and is not now: back to its default 1.0, which is a change.
    clearJournal();
    const ValueMap invert{{"invert", ValueArray{1}}};
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 3, 2, &invert), std::nullopt);
    // Both parameters are reported within a single begin/end pair, with the one that was reset
    // ahead of the newly named one.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionBeginInstanceChanged", "OfxActionInstanceChanged gain",
                                               "OfxActionInstanceChanged invert", "OfxActionEndInstanceChanged",
                                               "OfxImageEffectActionBeginSequenceRender",
                                               "OfxImageEffectActionRender 3x2 48",
                                               "OfxImageEffectActionEndSequenceRender"}));

    // A live instance replaces the warm one, which is destroyed first.
    clearJournal();
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr), std::nullopt);
    // No change actions follow the creation, because no dictionary was given.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionDestroyInstance", "OfxActionCreateInstance 1920x1080"}));
    EXPECT_FALSE(PBOFXHost::hasWarmInstanceForTesting(kEverything));
}

TEST_F(PBOFXHostInstanceTest, BeginKeepsTheFirstValuesAndSyncAppliesTheNewOnes) {
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, &kGainTwo), std::nullopt);
    const ValueMap gainThree{{"gain", ValueArray{3.0}}};
    // Beginning again while a live instance exists succeeds but ignores the new dictionary, so
    // gain stays at 2.0.
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, &gainThree), std::nullopt);
    EXPECT_EQ(valueOf("gain"), Value(ValueArray{2.0}));

    clearJournal();
    ASSERT_EQ(PBOFXHost::syncLiveInstanceForPlugin(kEverything, &gainThree), std::nullopt);
    EXPECT_EQ(valueOf("gain"), Value(ValueArray{3.0}));
    // Sync does not edit the existing instance: it destroys it and creates a new one that starts
    // from the given dictionary.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionDestroyInstance", "OfxActionCreateInstance 1920x1080",
                                               "OfxActionBeginInstanceChanged", "OfxActionInstanceChanged gain",
                                               "OfxActionEndInstanceChanged"}));

    PBOFXHost::destroyLiveInstance(kEverything);
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));
}

TEST_F(PBOFXHostInstanceTest, SettingOneParameterNotifiesEvenWhenItResetsToTheDefault) {
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr), std::nullopt);
    clearJournal();
    const Value choice(ValueArray{"cold"});
    EXPECT_EQ(PBOFXHost::setParam("look", &choice, kEverything), std::nullopt);
    EXPECT_EQ(valueOf("look"), Value(ValueArray{"cold"}));
    // An empty array means "back to the default", which for look is index 1, "warm".
    const Value empty(ValueArray{});
    EXPECT_EQ(PBOFXHost::setParam("look", &empty, kEverything), std::nullopt);
    EXPECT_EQ(valueOf("look"), Value(ValueArray{"warm"}));
    // A single edit names its parameter in the begin and end actions too, whereas applying a
    // dictionary leaves those two without a name.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionBeginInstanceChanged look", "OfxActionInstanceChanged look",
                                               "OfxActionEndInstanceChanged look", "OfxActionBeginInstanceChanged look",
                                               "OfxActionInstanceChanged look", "OfxActionEndInstanceChanged look"}));
}

TEST_F(PBOFXHostInstanceTest, PressingAButtonWithoutAnInstanceUsesATemporaryOne) {
    EXPECT_EQ(PBOFXHost::pressButton("reset", kEverything), std::nullopt);
    // The temporary instance is destroyed after the press, so it ends up neither live nor warm, as
    // the next two checks confirm.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionCreateInstance 1920x1080", "OfxActionBeginInstanceChanged reset",
                                               "OfxActionInstanceChanged reset", "OfxActionEndInstanceChanged reset",
                                               "OfxActionDestroyInstance"}));
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));
    EXPECT_FALSE(PBOFXHost::hasWarmInstanceForTesting(kEverything));

    // With a warm instance the press goes to it and nothing is created.
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 3, 2), std::nullopt);
    clearJournal();
    EXPECT_EQ(PBOFXHost::pressButton("reset", kEverything), std::nullopt);
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionBeginInstanceChanged reset", "OfxActionInstanceChanged reset",
                                               "OfxActionEndInstanceChanged reset"}));
}

TEST_F(PBOFXHostInstanceTest, PurgesReachEveryInstanceAndCriticalPressureDropsTheWarmOnes) {
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr), std::nullopt);
    // GeneralOnly cannot render, but its instance stays warm.
    EXPECT_EQ(PBOFXHost::renderPlugin(kGeneralOnly, frame_.data(), 3, 2),
              std::optional<std::string>("the context exposes no Source/Output"));
    EXPECT_TRUE(PBOFXHost::hasWarmInstanceForTesting(kGeneralOnly));

    auto level = OFXMemoryPressureLevel::warning;
    // The callback reads the local variable by reference, so assigning to it below changes what
    // the next poll sees.
    OFXMemoryPressure::shared().setLevelSourceForTesting([&level] { return level; });
    clearJournal();
    OFXMemoryPressure::shared().poll();
    OFXMemoryPressure::shared().poll();  // the same level again is no new event
    // Two polls at the warning level give one purge for each instance, the live one of Everything
    // and the warm one of GeneralOnly.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionPurgeCaches"}) + actions(kGeneralOnly, {"OfxActionPurgeCaches"}));

    clearJournal();
    level = OFXMemoryPressureLevel::critical;
    OFXMemoryPressure::shared().poll();
    // At the critical level the live instance is still only purged, since its values belong to an
    // open session, while the warm one is destroyed without a purge first.
    EXPECT_EQ(journal(), actions(kEverything, {"OfxActionPurgeCaches"}) + actions(kGeneralOnly, {"OfxActionDestroyInstance"}));
    EXPECT_FALSE(PBOFXHost::hasWarmInstanceForTesting(kGeneralOnly));
    EXPECT_TRUE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));
}

TEST_F(PBOFXHostInstanceTest, AScanDestroysEveryInstanceBeforeUnloading) {
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr), std::nullopt);
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame_.data(), 3, 2), std::nullopt);  // uses the live one
    clearJournal();
    PBOFXHost::scanAndDescribe();
    // The local name hides the fixture's method, hence the explicit this.
    const std::string journal = this->journal();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What the new scan writes after the unload is left open. The instance has to go before
    // Unload, while the plug-in's code is still loaded.
    EXPECT_EQ(journal.rfind(actions(kEverything, {"OfxActionDestroyInstance", "OfxActionUnload"}), 0), 0u) << journal;
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));
}

TEST(OFXMemoryPressureLevel, IsReadFromAvailableMemoryAgainstTheTotal) {
    struct Case {
        const char* meminfo;
        OFXMemoryPressureLevel level;
    };
    // With a total of 1000 kB, 500 available is normal, 99 (9.9 %) is a warning and 49 (4.9 %) is
    // critical. The first case also shows that MemFree is not used, since 10 kB would be just 1 %.
    // Without a MemAvailable line, or with empty text, the level is normal.
    const Case cases[] = {
        {"MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    500 kB\n", OFXMemoryPressureLevel::normal},
        {"MemTotal:       1000 kB\nMemAvailable:     99 kB\n", OFXMemoryPressureLevel::warning},
        {"MemTotal:       1000 kB\nMemAvailable:     49 kB\n", OFXMemoryPressureLevel::critical},
        {"MemTotal:       1000 kB\n", OFXMemoryPressureLevel::normal},
        {"", OFXMemoryPressureLevel::normal},
    };
    for (const Case& c : cases) EXPECT_EQ(OFXMemoryPressure::levelFromMeminfo(c.meminfo), c.level) << c.meminfo;
}

}  // namespace
}  // namespace vt
