// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFXHostFixture.h"
#include "Platform/Foundation/JSON.h"

#include <gtest/gtest.h>

#include <map>

namespace vt {
namespace {

using test::kEverything;
using test::kGeneralOnly;

// Checks what the host reports about plug-ins and their parameters, before and during the life of
// an instance and with an empty plug-in folder. The expected values mirror the definitions in the
// test effect, so a change there has to be repeated here. Descriptions arrive as an ordered array,
// which this helper turns into a map for lookup by name; a second description with the same name
// would be dropped, and one without a name lands under the empty key.
std::map<std::string, Value> byName(const ValueArray& descriptions) {
    std::map<std::string, Value> map;
    for (const Value& description : descriptions) map.emplace(description["name"].stringOr(""), description);
    return map;
}

class PBOFXHostDescriptionTest : public test::OFXHostTest {};

TEST_F(PBOFXHostDescriptionTest, DescriptionsFollowTheDescriptorAndShowValuesOfALiveInstance) {
    const ValueArray descriptions = PBOFXHost::parametersForPlugin(kEverything);
    ASSERT_EQ(descriptions.size(), 22u);
    // The array keeps the order in which the effect defined its parameters, and the page comes
    // first there.
    EXPECT_EQ(descriptions.front()["name"], Value("main"));
    auto d = byName(descriptions);

    // Compared as JSON so that a failure shows the whole description.
    const std::map<std::string, std::string> expected = {
        {"exposure", R"({"default":[0],"enabled":true,"groups":["Grading","Tone"],"hint":"Stops of light","label":"Exposure","max":[3],"min":[-3],"name":"exposure","secret":false,"type":"OfxParamTypeDouble"})"},
        {"strength", R"({"default":[3],"enabled":true,"groups":[],"hint":"","label":"Strength","max":[10],"min":[0],"name":"strength","secret":false,"type":"OfxParamTypeInteger"})"},
        {"size", R"({"default":[3,-3],"enabled":true,"groups":[],"hint":"","label":"Size","name":"size","secret":false,"type":"OfxParamTypeInteger2D"})"},
        {"lift", R"({"default":[1,2,3],"enabled":true,"groups":[],"hint":"","label":"Lift","name":"lift","secret":false,"type":"OfxParamTypeDouble3D"})"},
        {"look", R"({"default":["warm"],"enabled":true,"enums":["neutral","warm","cold"],"groups":[],"hint":"","label":"Look","name":"look","options":["Neutral","Warm","Cold"],"secret":false,"type":"OfxParamTypeChoice"})"},
        {"mode", R"({"default":["C"],"enabled":true,"enums":["A","B","C"],"groups":[],"hint":"","label":"Mode","name":"mode","options":["A","B","C"],"secret":false,"type":"OfxParamTypeChoice"})"},
        {"stock", R"({"default":["ektar"],"enabled":true,"enums":["portra","ektar"],"groups":[],"hint":"","label":"Stock","name":"stock","options":["Portra","Ektar"],"secret":false,"type":"OfxParamTypeStrChoice"})"},
        {"reset", R"({"default":[],"enabled":true,"groups":[],"hint":"","label":"Reset","name":"reset","secret":false,"type":"OfxParamTypePushButton"})"},
        {"renderStatus", R"({"default":[0],"enabled":true,"groups":[],"hint":"","label":"renderStatus","name":"renderStatus","secret":true,"type":"OfxParamTypeInteger"})"},
        {"disabled", R"({"default":[0],"enabled":false,"groups":[],"hint":"","label":"Disabled","name":"disabled","secret":false,"type":"OfxParamTypeDouble"})"},
    };
    const platform::JSONWriteOptions compact{.pretty = false};
    // Several rows pin a conversion. exposure shows its display range of -3 to 3, not the hard
    // range of -5 to 5; size turns 2.6 and -2.5 into 3 and -3; mode turns its default of 1.5 into
    // index 2, "C", and reuses its options as enums. renderStatus has no label and shows its name.
    // A parameter missing from the map gives an empty Value here, so it fails as a text mismatch.
    for (const auto& [name, json] : expected) EXPECT_EQ(platform::toJSON(d[name], compact), json) << name;
    // Reals stay reals and integers integers, whatever the parameter's kind.
    EXPECT_TRUE(d["exposure"]["min"].asArray()->front().isDouble());
    EXPECT_TRUE(d["strength"]["min"].asArray()->front().isInteger());
    // The effect sets these defaults as integers, but the parameter type decides how they are
    // reported.
    EXPECT_TRUE(d["lift"]["default"].asArray()->front().isDouble());

    // Each entry needs a conversion: an option label instead of its enum, three numbers for a
    // parameter with two components, and a number for a text parameter.
    const ValueMap params{{"look", ValueArray{"Cold"}}, {"offset", ValueArray{1.5, 7, 9}}, {"note", ValueArray{42}}};
    ASSERT_EQ(PBOFXHost::beginLiveInstanceForPlugin(kEverything, &params), std::nullopt);
    // The same call now adds a "value" to the descriptions, because a live instance exists to read
    // it from.
    d = byName(PBOFXHost::parametersForPlugin(kEverything));
    EXPECT_EQ(d["look"]["value"], Value(ValueArray{"cold"}));
    // The third number is dropped and the integer 7 is stored as a real.
    EXPECT_EQ(d["offset"]["value"], Value(ValueArray{1.5, 7.0}));
    EXPECT_EQ(d["note"]["value"], Value(ValueArray{"42"}));
    // Not named in the dictionary, so it shows the rounded default.
    EXPECT_EQ(d["size"]["value"], Value(ValueArray{3, -3}));
    // A push button holds no value, so the key is absent even with a live instance.
    EXPECT_EQ(d["reset"].find("value"), nullptr);
}

TEST_F(PBOFXHostDescriptionTest, ListsAndUnknownPlugins) {
    const ValueArray plugins = PBOFXHost::renderablePlugins();
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0], Value(ValueMap{{"identifier", kEverything}, {"label", "Everything"}}));
    // GeneralOnly sets no label when described, so its identifier stands in.
    EXPECT_EQ(plugins[1], Value(ValueMap{{"identifier", kGeneralOnly}, {"label", kGeneralOnly}}));
    // Neither the null entry nor the plug-in of the other API appears here.
    EXPECT_EQ(PBOFXHost::discoveredIdentifiers(),
              (std::vector<std::string>{kEverything, kGeneralOnly, "org.vantrel.test.Generator"}));
    EXPECT_TRUE(PBOFXHost::parametersForPlugin("").empty());
    EXPECT_TRUE(PBOFXHost::parametersForPlugin("nope").empty());
}

TEST_F(PBOFXHostDescriptionTest, WithNoPluginInstalledEveryCallScansAgain) {
    const std::filesystem::path empty = test::freshPluginHome();
    // The path is captured by value because the shared catalog keeps the callback beyond this
    // statement.
    OFXPluginCatalog::shared().setSettingsForTesting([empty] {
        OFXScanSettings settings;
        settings.folders = {empty};
        settings.user = ::geteuid();
        return settings;
    });
    PBOFXHost::scanAndDescribe();
    EXPECT_TRUE(PBOFXHost::renderablePlugins().empty());
    EXPECT_TRUE(PBOFXHost::discoveredIdentifiers().empty());
    EXPECT_TRUE(PBOFXHost::parametersForPlugin(kEverything).empty());

    // A bundle installed now is found by the next call's lazy scan.
    test::installBundle(empty, "VTTestEffects");
    // No explicit scan comes between the installation and this call; an empty result from before
    // must not be treated as final.
    EXPECT_EQ(PBOFXHost::renderablePlugins().size(), 2u);
}

}  // namespace
}  // namespace vt
