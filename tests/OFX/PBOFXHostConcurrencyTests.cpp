// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/PBOFXHost.h"
#include "OFXHostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vt {
namespace {

using test::kEverything;

class PBOFXHostConcurrencyTest : public test::OFXHostTest {};

// Renders, rescans and parameter edits from several threads at once: every render sees a
// loaded plug-in (the record is looked up and used under one hold of the host lock, so a
// rescan never frees it midway) and writes exactly the gain its own dictionary asks for.
TEST_F(PBOFXHostConcurrencyTest, EveryRenderIsExactWhileOthersRescanAndEditParameters) {
    constexpr int kRenders = 60;
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    std::atomic<bool> rendering{true};
    std::atomic<int> wrong{0};
    std::vector<std::thread> renderers;
    for (int t = 0; t < 2; ++t)
        renderers.emplace_back([&, t] {
            const double gain = t + 2.0;
            const ValueMap params{{"gain", ValueArray{gain}}};
            for (int i = 0; i < kRenders; ++i) {
                std::vector<float> frame(kWidth * kHeight * 4, 0.375f);
                const auto error = PBOFXHost::renderPlugin(kEverything, frame.data(), kWidth, kHeight, &params);
                if (error || frame[0] != static_cast<float>(0.375 * gain) || frame[3] != 0.375f) ++wrong;
            }
        });
    std::thread scanner([&] {
        while (rendering) PBOFXHost::scanAndDescribe();
    });
    std::thread editor([&] {
        const Value values(ValueArray{5.0});
        while (rendering) {
            PBOFXHost::syncLiveInstanceForPlugin(kEverything, nullptr);
            PBOFXHost::setParam("exposure", &values, kEverything);
            PBOFXHost::parametersForPlugin(kEverything);
            PBOFXHost::purgeCaches(true);
            PBOFXHost::destroyLiveInstance(kEverything);
        }
    });
    for (std::thread& thread : renderers) thread.join();
    rendering = false;
    scanner.join();
    editor.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vt
