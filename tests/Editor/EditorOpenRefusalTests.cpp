// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Opening/EditorOpenRefusal.h"
#include "Editor/Preferences/ColorDepthChoice.h"
#include "Editor/Preferences/EditorDisplayPreferences.h"
#include "Editor/Registry/OpenWindowsByPath.h"
#include "Platform/Defaults/UserDefaults.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks the small decisions made before and while an editor window opens: whether a disconnected
// disk blocks it, what the stored preferences mean, which colour depth a screen gets and which
// open window already holds a path. Refusals and colour depth are computed from plain arguments,
// while the preferences are read from the process's standard defaults, so that test writes each
// value before it asks for the result.
TEST(EditorOpenRefusal, OfflineDisksRefuseWithTheirTexts) {
    // Nothing is created at this path: whether the disk is offline and whether a preview is cached
    // go in as the last two flags, in that order.
    const std::filesystem::path image = "/Volumes/Shoot/IMG_7.CR3";
    EXPECT_FALSE(offlineOpenRefusal(RawEngine::own, image, false, false));
    EXPECT_FALSE(offlineOpenRefusal(RawEngine::apple, image, false, false));
    // The own engine opens on a cached preview; the LibRaw engine needs the original.
    EXPECT_FALSE(offlineOpenRefusal(RawEngine::own, image, true, true));
    EXPECT_EQ(offlineOpenRefusal(RawEngine::own, image, true, false),
              (EditorOpenRefusal{"No preview cached for this photo",
                                 "Connect the disk to open “IMG_7.CR3” in the editor."}));
    EXPECT_EQ(offlineOpenRefusal(RawEngine::apple, image, true, true),
              (EditorOpenRefusal{"The disk is not connected",
                                 "The LibRaw engine editor needs the original file. Connect the disk, or edit "
                                 "“IMG_7.CR3” with the Vantrel editor."}));
}

TEST(EditorDisplayPreferences, ReadTheDefaultsExactly) {
    auto& defaults = platform::UserDefaults::standard();
    // Matching is exact in both case and type: "Off" and the Boolean true give nanoVG, the same as
    // no stored value.
    const struct {
        std::optional<Value> value;
        PBScopeBackend expected;
    } scopes[] = {{std::nullopt, PBScopeBackend::nanoVG},
                  {Value("off"), PBScopeBackend::none},
                  {Value("Off"), PBScopeBackend::nanoVG},
                  {Value("wgpu"), PBScopeBackend::wgpu},
                  {Value(true), PBScopeBackend::nanoVG}};
    for (const auto& c : scopes) {
        if (c.value) defaults.set("RawScopeBackend", *c.value);
        else defaults.remove("RawScopeBackend");
        EXPECT_EQ(scopeBackendPreference(), c.expected);
    }

    defaults.set("RawPreviewColorDepth", Value("8-bit"));
    // The spelling with a hyphen does not count, so the preview keeps its higher depth.
    EXPECT_FALSE(previewColorDepthIs8Bit());
    defaults.set("RawPreviewColorDepth", Value("8bit"));
    EXPECT_TRUE(previewColorDepthIs8Bit());

    defaults.remove("RawPreviewEDR");
    EXPECT_TRUE(previewEDREnabled());
    defaults.set("RawPreviewEDR", Value("no"));
    // A string is not read as a Boolean: "no" leaves EDR on, as a missing key does, and it takes a
    // real false to turn it off.
    EXPECT_TRUE(previewEDREnabled());
    defaults.set("RawPreviewEDR", Value(false));
    EXPECT_FALSE(previewEDREnabled());
    defaults.remove("RawPreviewColorDepth");
    defaults.remove("RawPreviewEDR");
}

TEST(ColorDepthChoice, FollowsScreenAndPreferences) {
    // With edr the result carries the second number, 2.5, not 4.0. Asking for 8 bits gives {false,
    // 1.0}, while turning EDR off keeps the deep format and just drops the factor to 1.0.
    const EditorScreenInfo edr{4.0, 2.5, true}, p3{1.0, 1.0, true}, plain{1.0, 1.0, false};
    EXPECT_EQ(chooseColorDepth(edr, false, true), (ColorDepthChoice{true, 2.5}));
    EXPECT_EQ(chooseColorDepth(edr, true, true), (ColorDepthChoice{false, 1.0}));
    EXPECT_EQ(chooseColorDepth(edr, false, false), (ColorDepthChoice{true, 1.0}));
    EXPECT_EQ(chooseColorDepth(p3, false, true), (ColorDepthChoice{true, 1.0}));
    EXPECT_EQ(chooseColorDepth(plain, false, true), (ColorDepthChoice{false, 1.0}));
    // No screen at all is treated like the plain one.
    EXPECT_EQ(chooseColorDepth(std::nullopt, false, true), (ColorDepthChoice{false, 1.0}));
}

TEST(OpenWindowsByPath, DotStepsFindThePlainPathAndOnlyTheOwnerRemoves) {
    OpenWindowsByPath<int> registry;
    auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
    registry.insert("/photos/a.dng", first);
    // The "." and the "x/.." drop out, which leaves the path used for the insert.
    EXPECT_EQ(registry.find("/photos/./x/../a.dng"), first);
    // The second pointer does not hold the entry, so this must change nothing; otherwise one
    // window's closing could drop another window's entry for the same path.
    registry.removeIfHeldBy("/photos/a.dng", second.get());
    EXPECT_EQ(registry.find("/photos/a.dng"), first);
    registry.removeIfHeldBy("/photos/a.dng", first.get());
    EXPECT_EQ(registry.find("/photos/a.dng"), nullptr);
}

}  // namespace
}  // namespace vt
