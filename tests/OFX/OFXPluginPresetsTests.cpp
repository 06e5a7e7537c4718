// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Presets/OFXPluginPresets.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Image/ImageDestination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vt {
namespace {

namespace fs = std::filesystem;
namespace presets = OFXPluginPresets;

// Saves, lists, loads and removes plug-in presets as real files and checks what ends up on disk.
// Every preset is a JSON file in a folder named after its plug-in, with an optional PNG of the
// same base name beside it. A test usually saves through the presets functions and then looks at
// the folder, or writes a file by hand and checks how listing treats it.
class OFXPluginPresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name becomes part of the identifier, so each test works in a folder
        // of its own and does not meet another's presets.
        identifier_ = "org.test." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Keeps the order list() returned, because some tests check that order.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& record : presets::list(identifier_)) names.push_back(record.name);
        return names;
    }
    fs::path folder() const { return presets::pluginFolder(identifier_); }
    // Goes round save() so that a test can put malformed content or an odd file name into the
    // folder.
    void write(const std::string& file, const std::string& text) const {
        fs::create_directories(folder());
        ASSERT_TRUE(platform::atomicWrite(folder() / file, text));
    }

    static platform::Picture picture(int width, int height) {
        auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
        return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    }

    std::string identifier_;
};

TEST_F(OFXPluginPresetsTest, SavesTrimmedNamesSortedPrettyJSONAndOverwritesCaseInsensitively) {
    // The keys are out of order on purpose, since the file has to list them sorted.
    const ValueMap values{{"look", ValueArray{"warm"}}, {"gain", ValueArray{1.5, 2.0}}, {"invert", ValueArray{true}},
                          {"size", ValueArray{3}}};
    ASSERT_TRUE(presets::save(identifier_, "  Warm look\n", values));
    const fs::path file = folder() / "Warm look.json";
    // The whole text is compared, so spacing and key order are part of the format. The true of
    // invert is written as 1, which is why it later loads as an integer.
    EXPECT_EQ(*platform::readFile(file), "{\n"
                                         "  \"name\" : \"Warm look\",\n"
                                         "  \"overrides\" : {\n"
                                         "    \"gain\" : [\n      1.5,\n      2\n    ],\n"
                                         "    \"invert\" : [\n      1\n    ],\n"
                                         "    \"look\" : [\n      \"warm\"\n    ],\n"
                                         "    \"size\" : [\n      3\n    ]\n"
                                         "  },\n"
                                         "  \"pluginIdentifier\" : \"" + identifier_ + "\"\n"
                                         "}");
    // 2.0 has no fraction in the file, so it reads back as an integer.
    const auto loaded = presets::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (ValueMap{{"look", ValueArray{"warm"}}, {"gain", ValueArray{1.5, std::int64_t{2}}},
                                 {"invert", ValueArray{std::int64_t{1}}}, {"size", ValueArray{std::int64_t{3}}}}));
    EXPECT_TRUE((*loaded).at("invert").asArray()->front().isInteger());

    // The name equals the earlier one apart from letter case, so it replaces that preset, and the
    // new spelling is the one listed.
    ASSERT_TRUE(presets::save(identifier_, "warm LOOK", {}));
    EXPECT_EQ(names(), std::vector<std::string>{"warm LOOK"});
    // Nothing is left of this name after trimming, so the save is refused.
    EXPECT_FALSE(presets::save(identifier_, " \n\t", values));
}

TEST_F(OFXPluginPresetsTest, FileNamesAreSafeAndNeverCollide) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Separators turn into dashes and leading dots are dropped; "..." leaves nothing, so the file
    // is called Preset. Order matters for the last two: "a\b" takes a-b.json first, and "a:b",
    // which would get the same file name, moves on to a-b-2.json.
    const Case cases[] = {{"a/b:c", "a-b-c.json"}, {".hidden", "hidden.json"}, {"...", "Preset.json"},
                          {"a\\b", "a-b.json"}, {"a:b", "a-b-2.json"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(presets::save(identifier_, c.name, {}));
        EXPECT_TRUE(fs::exists(folder() / c.file)) << c.name;
    }
    // Listed under their own names, not their file names.
    std::vector<std::string> listed = names();
    // Sorted here so that the check concerns the names alone and not the order of list().
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"...", ".hidden", "a/b:c", "a:b", "a\\b"}));
    // Folder names follow the same rules: only dots and blanks leave nothing to use, so the
    // fallback Plugin is taken and the path cannot lead to a parent folder.
    EXPECT_EQ(presets::pluginFolder(" .. ").filename(), "Plugin");
    EXPECT_EQ(presets::pluginFolder("a/b").filename(), "a-b");
}

TEST_F(OFXPluginPresetsTest, ListsReadablePresetsInFinderOrderAndSkipsTheRest) {
    // Digits are compared as numbers and letter case is ignored, so "preset 2" comes between
    // "Preset 1" and "Preset 10". Plain text order would put it last.
    ASSERT_TRUE(presets::save(identifier_, "Preset 10", {}));
    ASSERT_TRUE(presets::save(identifier_, "preset 2", {}));
    ASSERT_TRUE(presets::save(identifier_, "Preset 1", {}));
    // Each file breaks one condition for being listed: an empty name, a null among the overrides,
    // a missing pluginIdentifier, text that is not JSON, and an extension other than .json.
    write("empty-name.json", R"({"name":"","overrides":{},"pluginIdentifier":"x"})");
    write("null.json", R"({"name":"Null","overrides":{"a":[null]},"pluginIdentifier":"x"})");
    write("missing.json", R"({"name":"Missing","overrides":{}})");
    write("broken.JSON", "{");
    write("other.txt", R"({"name":"Text","overrides":{},"pluginIdentifier":"x"})");
    EXPECT_EQ(names(), (std::vector<std::string>{"Preset 1", "preset 2", "Preset 10"}));
    EXPECT_FALSE(presets::load(folder() / "null.json"));
    EXPECT_TRUE(presets::list("org.test.nothing-saved").empty());
}

TEST_F(OFXPluginPresetsTest, ThumbnailsLiveAndDieWithTheirPreset) {
    const platform::Picture thumbnail = picture(300, 200);
    ASSERT_TRUE(presets::save(identifier_, "Look", {}, &thumbnail));
    auto records = presets::list(identifier_);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].thumbnail);
    EXPECT_EQ(*records[0].thumbnail, folder() / "Look.png");

    // The picture is scaled to a height of 72 and keeps its proportions: 300 * 72 / 200 gives a
    // width of 108.
    const auto menu = presets::menuThumbnailImage(*records[0].thumbnail, 72);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->width, 108);
    EXPECT_EQ(menu->height, 72);

    // Keeping the old picture would show a look the new values no longer produce, so it goes with
    // the overwritten preset.
    ASSERT_TRUE(presets::save(identifier_, "look", {}));  // overwritten without a thumbnail
    EXPECT_FALSE(fs::exists(folder() / "Look.png"));

    ASSERT_TRUE(presets::save(identifier_, "Other", {}, &thumbnail));
    // Stray.json lies directly in the presets root. Removal takes only preset files inside a
    // plug-in's folder, so this file and the PNG passed on its own both have to survive.
    const fs::path outside = presets::presetsRoot() / "Stray.json";
    ASSERT_TRUE(platform::atomicWrite(outside, "{}"));
    presets::remove(outside);                 // not inside a plug-in folder
    presets::remove(folder() / "Other.png");  // not a preset file
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(folder() / "Other.png"));
    presets::remove(folder() / "Other.json");
    EXPECT_FALSE(fs::exists(folder() / "Other.json"));
    EXPECT_FALSE(fs::exists(folder() / "Other.png"));
    EXPECT_EQ(names(), std::vector<std::string>{"look"});
}

}  // namespace
}  // namespace vt
