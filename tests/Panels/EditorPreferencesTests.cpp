// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/EditorPreferences.h"
#include "Panels/Settings/PreferencesPane.h"

#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {



// Gives each test its own defaults store in a fresh temporary directory. The member order matters:
// the store needs the directory's path and the preferences need the store, so each is built after
// what it uses and destroyed before it.
struct EditorPreferencesTest : ::testing::Test {
    test::TempDir dir;
    platform::UserDefaults defaults{"editor.preferences.test", dir.path()};
    EditorPreferences preferences{defaults};
};

TEST(PreferencesPane, TitlesAreTheRawValuesAndOnlyTheyNameAPane) {
    std::vector<std::string> titles;
    for (PreferencesPane pane : kPreferencesPanes) {
        titles.emplace_back(preferencesPaneTitle(pane));
        // Title and raw value are the same text, so each pane must survive the round trip.
        EXPECT_EQ(preferencesPaneFromRawValue(preferencesPaneTitle(pane)), pane);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Cloud", "Folders", "Display", "Editor", "Print simulation",
                                                "Plugins"}));
    // The lookup is exact: a different case, a shortened name or a trailing space names no pane.
    for (const char* raw : {"", "icloud", "print", "Print Simulation", "Plugins "})
        EXPECT_EQ(preferencesPaneFromRawValue(raw), std::nullopt) << raw;
}

TEST_F(EditorPreferencesTest, AFreshInstallReadsTheDefaults) {
    EXPECT_EQ(preferences.scopeBackend(), "nanovg");
    std::vector<std::string> shown;
    for (const auto& slider : kBlackGenerationSliders) shown.push_back(blackValueText(preferences.blackValue(slider)));
    EXPECT_EQ(shown, (std::vector<std::string>{"0.00", "1.00", "1.00"}));
    // The defaults are supplied on reading and never stored by it, so an untouched setting stays
    // absent from the store.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << "reading writes nothing";
}

TEST_F(EditorPreferencesTest, ForeignStoredValuesReadLikeTheReadersTakeThem) {
    // Written by another tool: a text outside the choices, a text slider value.
    defaults.set(kRawScopeBackendKey, Value("metal"));
    // A number stored as text is not parsed. The slider reads its default 1.0 instead of 2, and
    // the unknown backend above gets the note of the default one.
    defaults.set(kRawCMYKBlackGammaKey, Value("2"));
    EXPECT_EQ(preferences.scopeNote().rfind("The vectorscope at the top of the RAW editor panel", 0), 0u);
    EXPECT_EQ(preferences.blackValue(kBlackGenerationSliders[1]), 1.0);
}

TEST_F(EditorPreferencesTest, TheScopeNoteFollowsTheStoredValue) {
    const struct { const char* value; const char* noteStart; } scopes[] = {
        {"wgpu", "The wgpu backend is not in this build yet"},
        {"off", "No vectorscope: the space at the top of the panel goes back to the sliders."},
        {"nanovg", "The vectorscope at the top of the RAW editor panel is drawn on the CPU with Qt"},
    };
    for (const auto& s : scopes) {
        preferences.setScopeBackend(s.value);
        // Checks the store directly, so the setter has to write the value and not just keep it in
        // memory.
        EXPECT_EQ(defaults.string(kRawScopeBackendKey), s.value);
        EXPECT_EQ(preferences.scopeNote().rfind(s.noteStart, 0), 0u) << s.value;
    }
}

TEST_F(EditorPreferencesTest, SlidersStoreWithinTheirRangesWhileTheEngineRangeIsWider) {
    // The cases cover the limits: slider 0 stops at 0.0 and 0.95, slider 1 at 0.2 and 3.0, slider
    // 2 at 1.0 above. Values inside, such as 2.5 for slider 1, are stored unchanged.
    const struct { std::size_t slider; double set; double stored; } cases[] = {
        {0, 0.5, 0.5}, {0, 1.0, 0.95}, {0, -1.0, 0.0},
        {1, 0.05, 0.2}, {1, 4.0, 3.0}, {1, 2.5, 2.5},
        {2, 1.5, 1.0}, {2, 0.25, 0.25},
    };
    for (const auto& c : cases) {
        const auto& slider = kBlackGenerationSliders[c.slider];
        preferences.setBlackValue(slider, c.set);
        EXPECT_DOUBLE_EQ(defaults.doubleValue(slider.key), c.stored) << slider.label << " " << c.set;
    }
    // A value the engine accepts but the slider does not offer is shown as stored.
    defaults.set(kRawCMYKBlackGammaKey, Value(4.0));
    // Limiting happens on setting, not on reading: setBlackValue turned 4.0 into 3.0 above, but
    // the same number written straight to the store comes back whole.
    EXPECT_EQ(blackValueText(preferences.blackValue(kBlackGenerationSliders[1])), "4.00");
}

}  // namespace
}  // namespace vt
