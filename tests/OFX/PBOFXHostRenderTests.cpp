// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Render/OFXFrameSize.h"
#include "OFXHostFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <vector>

namespace vt {
namespace {

using test::kEverything;
using test::kGeneralOnly;

// A 3 × 2 frame with a different value in every sample, bottom row first.
std::vector<float> testFrame() {
    std::vector<float> frame(3 * 2 * 4);
    // The samples run from -0.1 to 0.61875, so negative values pass through the render as well.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = 0.03125f * static_cast<float>(i) - 0.1f;
    return frame;
}

// What the test effect computes: colour times the gain in double, alpha kept.
std::vector<float> gained(const std::vector<float>& frame, double gain) {
    std::vector<float> out(frame);
    // The product is formed in double and rounded to float once, the same arithmetic as in the
    // effect's renderRows; that is why the tests can compare frames for exact equality.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 3) out[i] = static_cast<float>(frame[i] * gain);
    return out;
}

class PBOFXHostRenderTest : public test::OFXHostTest {};

TEST_F(PBOFXHostRenderTest, AGainRenderWritesTheOutputExactlyAndTheSourceIsACopy) {
    const std::vector<float> input = testFrame();
    std::vector<float> frame = input;
    const ValueMap gain{{"gain", ValueArray{"0.75 stops"}}};  // a text is read by its leading number
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame.data(), 3, 2, &gain), std::nullopt);
    EXPECT_EQ(frame, gained(input, 0.75));

    // No dictionary on the same warm instance: gain goes back to its default of 1.
    frame = input;
    // A value left over from the first render would scale the frame by 0.75 again.
    ASSERT_EQ(PBOFXHost::renderPlugin(kEverything, frame.data(), 3, 2), std::nullopt);
    EXPECT_EQ(frame, input);
}

TEST_F(PBOFXHostRenderTest, StatusesDecideWhetherTheCallersFrameIsWritten) {
    const std::vector<float> input = testFrame();
    // An empty action with status -1 forces nothing, so in those rows the outcome depends on the
    // parameters alone.
    struct Case {
        const char* forcedAction;
        int forcedStatus;
        ValueMap params;
        std::optional<std::string> error;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        // The effect's own Render status comes from a parameter.
        {"", -1, {{"gain", ValueArray{2}}, {"renderStatus", ValueArray{1}}}, "Render failed (stat 1)", input},
        {"", -1, {{"gain", ValueArray{2}}, {"renderStatus", ValueArray{-5}}}, "Render failed (stat -5)", input},
        // "Reply default" from Render succeeds but leaves the frame as the caller gave it.
        {"", -1, {{"gain", ValueArray{2}}, {"renderStatus", ValueArray{kOfxStatReplyDefault}}}, std::nullopt, input},
        // A failed BeginSequenceRender does not stop the render.
        {kOfxImageEffectActionBeginSequenceRender, 1, {{"gain", ValueArray{2}}}, std::nullopt, gained(input, 2)},
        {kOfxImageEffectActionEndSequenceRender, 1, {{"gain", ValueArray{2}}}, std::nullopt, gained(input, 2)},
    };
    for (const Case& c : cases) {
        force(c.forcedAction, c.forcedStatus);
        std::vector<float> frame = input;
        // In the renderStatus rows the effect has written its whole output before it returns the
        // status. An unchanged frame therefore shows that the host renders into memory of its own
        // and copies back only after kOfxStatOK.
        EXPECT_EQ(PBOFXHost::renderPlugin(kEverything, frame.data(), 3, 2, &c.params), c.error) << c.forcedAction;
        EXPECT_EQ(frame, c.expected) << c.forcedAction;
        // Undoes the forced status so that it cannot leak into the next case.
        force("", -1);
    }
}

TEST_F(PBOFXHostRenderTest, ErrorsComeBackAsTextAndLeaveTheFrameAlone) {
    const std::vector<float> input = testFrame();
    std::vector<float> frame = input;
    struct Case {
        const char* identifier;
        float* pixels;
        std::int32_t width;
        std::int32_t height;
        std::string error;
    };
    // Arguments are checked before the plug-in is looked up, so an empty identifier is "invalid
    // arguments" and not "not found". The lower-case identifier shows that the lookup respects
    // case. INT32_MAX / 8 pixels of 16 bytes make a row of 4294967280 bytes, too many for a 32-bit
    // row size even at a height of 1.
    const Case cases[] = {
        {kEverything, frame.data(), 0, 2, "invalid arguments"},
        {kEverything, frame.data(), 3, -1, "invalid arguments"},
        {kEverything, nullptr, 3, 2, "invalid arguments"},
        {"", frame.data(), 3, 2, "invalid arguments"},
        // Sizes whose byte count overflows are refused before anything is allocated.
        {kEverything, frame.data(), INT32_MAX, INT32_MAX, "invalid arguments"},
        {kEverything, frame.data(), INT32_MAX / 8, 1, "invalid arguments"},
        {"org.vantrel.test.everything", frame.data(), 3, 2, "plugin 'org.vantrel.test.everything' not found"},
        {kGeneralOnly, frame.data(), 3, 2, "the context exposes no Source/Output"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PBOFXHost::renderPlugin(c.identifier, c.pixels, c.width, c.height), std::optional(c.error))
            << c.identifier << " " << c.width << "x" << c.height;
        EXPECT_EQ(frame, input);
    }

    // Rendering, beginning a live instance and pressing a button without one each have to create
    // an instance, so all three report the same failure. The two checks after them make sure that
    // no half-created instance is kept.
    force(kOfxActionCreateInstance, 1);
    EXPECT_EQ(PBOFXHost::renderPlugin(kEverything, frame.data(), 3, 2), std::optional<std::string>("CreateInstance failed (stat 1)"));
    EXPECT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr),
              std::optional<std::string>("CreateInstance failed (stat 1)"));
    EXPECT_EQ(PBOFXHost::pressButton("reset", kEverything), std::optional<std::string>("CreateInstance failed (stat 1)"));
    EXPECT_FALSE(PBOFXHost::hasWarmInstanceForTesting(kEverything));
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(kEverything));
    force("", -1);
}

TEST_F(PBOFXHostRenderTest, InstanceOperationsCheckTheirArgumentsInOrder) {
    const Value one(ValueArray{1.0});
    EXPECT_EQ(PBOFXHost::beginLiveInstanceForPlugin("", nullptr), std::optional<std::string>("invalid arguments"));
    // Unlike an empty identifier, an unknown one gets as far as the lookup.
    EXPECT_EQ(PBOFXHost::syncLiveInstanceForPlugin("nope", nullptr), std::optional<std::string>("plugin 'nope' not found"));
    EXPECT_EQ(PBOFXHost::setParam("", &one, kEverything), std::optional<std::string>("invalid arguments"));
    // An unknown plug-in is reported ahead of the missing live instance, which is the next check
    // in line.
    EXPECT_EQ(PBOFXHost::setParam("gain", &one, "nope"), std::optional<std::string>("plugin 'nope' not found"));
    EXPECT_EQ(PBOFXHost::setParam("gain", &one, kEverything), std::optional<std::string>("no live instance"));
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, nullptr), std::nullopt);
    // Parameter names respect case, so "Gain" does not find "gain".
    EXPECT_EQ(PBOFXHost::setParam("Gain", &one, kEverything), std::optional<std::string>("unknown parameter 'Gain'"));

    // From here on the effect itself refuses the change, and its status has to reach the caller in
    // the error text.
    force(kOfxActionInstanceChanged, 7);
    EXPECT_EQ(PBOFXHost::setParam("gain", &one, kEverything), std::optional<std::string>("InstanceChanged failed (stat 7)"));
    EXPECT_EQ(PBOFXHost::pressButton("reset", kEverything), std::optional<std::string>("InstanceChanged failed (stat 7)"));
    force("", -1);

    // The async launch policy guarantees another thread. A live instance exists and "reset" is a
    // valid button, so the thread is the only reason left for the refusal.
    EXPECT_EQ(std::async(std::launch::async, [] { return PBOFXHost::pressButton("reset", kEverything); }).get(),
              std::optional<std::string>("pressButton requires the main thread"));
    EXPECT_FALSE(PBOFXHost::hasLiveInstanceForPlugin(""));
}

TEST(OFXFrameSize, IsComputedWithCheckedMultiplication) {
    const auto small = OFXFrameSize::of(3, 2);
    ASSERT_TRUE(small);
    // A pixel is 4 floats of 4 bytes: 3 * 16 = 48 bytes a row, and two rows make 96.
    EXPECT_EQ(small->byteCount, 96u);
    EXPECT_EQ(small->rowBytes, 48);
    const auto large = OFXFrameSize::of(6000, 4000);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->byteCount, 384'000'000u);
    // The width is 134217728, and times 16 that is 2147483648, one more than a signed 32-bit
    // integer holds.
    EXPECT_FALSE(OFXFrameSize::of(INT32_MAX / 16 + 1, 1));  // row bytes beyond the 32-bit property
    EXPECT_FALSE(OFXFrameSize::of(0, 5));
}

}  // namespace
}  // namespace vt
