// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "EditHistoryTestSupport.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"

namespace vt::test {
namespace {

using namespace RawDevelopPresets;

class PresetsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(folder()); }
    void TearDown() override { fs::remove_all(folder()); }

    static std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const Entry& entry : list()) names.push_back(entry.name);
        return names;
    }
    static void setAge(const fs::path& file, int minutesAgo) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    }
};

TEST(PresetFileName, ReplacesSeparatorsTrimsAndDropsLeadingPoints) {
    struct Case {
        std::string name, expected;
    };
    for (const Case& c : {Case{"  Warm/Cold\\Mid:Day \n", "Warm-Cold-Mid-Day.json"}, Case{"..hidden", "hidden.json"},
                          Case{"...", "Preset.json"}, Case{"", "Preset.json"}, Case{"Film", "Film.json"}})
        EXPECT_EQ(fileName(c.name), c.expected) << c.name;
}

TEST_F(PresetsStoreTest, SavesReplacesByNameAndNumbersCollidingFileNames) {
    EXPECT_FALSE(save(" \n ", payloadWithExposure(1)));
    EXPECT_FALSE(fs::exists(folder()));

    ASSERT_TRUE(save("  My/Look ", payloadWithExposure(1)));
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"My-Look.json"}));
    ASSERT_TRUE(save("My:Look", payloadWithExposure(2)));  // another name, same file name
    ASSERT_TRUE(save("my/LOOK", payloadWithExposure(3)));  // the first one, new letter case
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"My-Look-2.json", "My-Look.json"}));

    const Result<std::string> text = platform::readFile(folder() / "My-Look.json");
    ASSERT_TRUE(text);
    const Result<StoredPreset> stored = StoredPreset::fromJSONValue(*platform::parseJSON(*text));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "my/LOOK");
    EXPECT_DOUBLE_EQ(stored->payload.values[0], 3);
    EXPECT_NE(text->find("\n  \"name\" : \"my/LOOK\""), std::string::npos);  // pretty, sorted
}

TEST_F(PresetsStoreTest, ListsNewestFirstAndBrokenFilesUnderTheirFileName) {
    ASSERT_TRUE(save("Old", payloadWithExposure(1), smallPicture()));
    ASSERT_TRUE(save("New", payloadWithExposure(2)));
    writeFile(folder() / "Caps.JSON", R"({"name":"Caps","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    writeFile(folder() / "nopayload.json", R"({"name":"No payload"})");
    writeFile(folder() / "noname.json", R"({"name":"","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    writeFile(folder() / "broken.json", "{");
    writeFile(folder() / "notes.txt", R"({"name":"Text","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    setAge(folder() / "Old.json", 30);
    setAge(folder() / "Caps.JSON", 20);
    setAge(folder() / "New.json", 10);
    setAge(folder() / "nopayload.json", 3);
    setAge(folder() / "noname.json", 2);
    setAge(folder() / "broken.json", 1);

    const std::vector<Entry> entries = list();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"broken", "noname", "nopayload", "New", "Caps", "Old"}));
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].readable, i >= 3) << entries[i].name;
    EXPECT_EQ(entries[5].thumbnailURL, folder() / "Old.png");
    EXPECT_EQ(entries[3].thumbnailURL, std::nullopt);
}

TEST_F(PresetsStoreTest, SavingNeverOverwritesAnUnreadableFileOfTheSameName) {
    writeFile(folder() / "Look.json", "{ hand-edited");
    ASSERT_TRUE(save("Look", payloadWithExposure(1)));
    EXPECT_EQ(readFile(folder() / "Look.json"), "{ hand-edited");
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"Look-2.json", "Look.json"}));
}

TEST_F(PresetsStoreTest, SavingWithoutAPictureDropsTheStaleThumbnail) {
    const std::string logBefore = logText();
    ASSERT_TRUE(save("Look", payloadWithExposure(1), smallPicture()));
    EXPECT_TRUE(fs::exists(folder() / "Look.png"));
    ASSERT_TRUE(save("Look", payloadWithExposure(2)));
    EXPECT_FALSE(fs::exists(folder() / "Look.png"));
    const std::string log = logText().substr(logBefore.size());
    EXPECT_NE(log.find("🎛️ preset saved: “Look” → Look.json (+ thumbnail)"), std::string::npos);
    EXPECT_NE(log.find("🎛️ preset saved: “Look” → Look.json\n"), std::string::npos);
}

TEST_F(PresetsStoreTest, DeletesOnlyFilesDirectlyInTheFolder) {
    ASSERT_TRUE(save("Look", payloadWithExposure(1), smallPicture()));
    TempDir elsewhere;
    writeFile(elsewhere / "Look.json", "{}");
    writeFile(folder() / "sub" / "Look.json", "{}");

    deletePreset(elsewhere / "Look.json");
    deletePreset(folder() / "sub" / "Look.json");
    EXPECT_TRUE(fs::exists(elsewhere / "Look.json"));
    EXPECT_TRUE(fs::exists(folder() / "sub" / "Look.json"));

    deletePreset(folder() / "sub" / ".." / "Look.json");
    EXPECT_FALSE(fs::exists(folder() / "Look.json"));
    EXPECT_FALSE(fs::exists(folder() / "Look.png"));
    EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace vt::test
