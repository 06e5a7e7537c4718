// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Toolbox/PBToolboxTool.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks the table of four toolbox tools and the stored flag that says whether the toolbox should
// show. The flag lives in a defaults store that is given a temporary directory. With nothing
// stored it reads as true, and so does a string; a stored false hides the toolbox.
TEST(PBToolboxTool, TableAndVisibilityDefault) {
    const auto& tools = PBToolboxTool::all();
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[0].tooltip(), "Pan (Space)");
    EXPECT_EQ(tools[3].tooltip(), "Straighten (L)");
    EXPECT_EQ(tools[3].accessibilityIdentifier(), "pb.tool.straighten");
    EXPECT_EQ(tools[3].symbols, (std::vector<std::string>{"level", "ruler"}));

    test::TempDir dir;
    platform::UserDefaults defaults("toolbox", dir.path());
    EXPECT_TRUE(toolboxWantsVisible(defaults));
    defaults.set("PBPaletteVisible.Tools", Value("no"));
    EXPECT_TRUE(toolboxWantsVisible(defaults)) << "not a Boolean counts as shown";
    setToolboxWantsVisible(defaults, false);
    EXPECT_FALSE(toolboxWantsVisible(defaults));
}

}  // namespace
}  // namespace vt
