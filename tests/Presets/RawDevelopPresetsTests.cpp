// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "EditHistoryTestSupport.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"

namespace vt::test {
namespace {

using namespace RawDevelopPresets;

// These tests work in the store's real folder, so it is removed both before and after each one.
// Files from other tests would otherwise change the lists and the numbered file names.
class PresetsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(folder()); }
    void TearDown() override { fs::remove_all(folder()); }

    static std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const Entry& entry : list()) names.push_back(entry.name);
        return names;
    }
    // Files written in quick succession can carry nearly the same time. Setting it by hand gives
    // the newest-first order a definite answer.
    static void setAge(const fs::path& file, int minutesAgo) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    }
};

TEST(PresetFileName, ReplacesSeparatorsTrimsAndDropsLeadingPoints) {
    struct Case {
        std::string name, expected;
    };
    // In the first case the outer white space goes and each of the three separators becomes a
    // hyphen. In the third nothing is left after the leading points are dropped, so the name falls
    // back to Preset.
    for (const Case& c : {Case{"  Warm/Cold\\Mid:Day \n", "Warm-Cold-Mid-Day.json"}, Case{"..hidden", "hidden.json"},
                          Case{"...", "Preset.json"}, Case{"", "Preset.json"}, Case{"Film", "Film.json"},
                          // Unicode white space: no-break, em and ideographic spaces.
                          Case{"\u00A0Film\u2003", "Film.json"}, Case{"\u3000.Città\u00A0", "Città.json"}})
        EXPECT_EQ(fileName(c.name), c.expected) << c.name;
}

TEST_F(PresetsStoreTest, SavesReplacesByNameAndNumbersCollidingFileNames) {
    // A name of white space only is refused before anything is written; even the folder is not
    // created.
    EXPECT_FALSE(save(" \n ", payloadWithExposure(1)));
    EXPECT_FALSE(fs::exists(folder()));

    ASSERT_TRUE(save("  My/Look ", payloadWithExposure(1)));
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"My-Look.json"}));
    // My:Look and My/Look are different names that both turn into My-Look.json. The newcomer gets
    // the number 2 and the first preset keeps its file.
    ASSERT_TRUE(save("My:Look", payloadWithExposure(2)));  // another name, same file name
    // The match is made on the stored name, ignoring letter case, and not on the file name. So
    // this replaces the content of My-Look.json, and the file keeps its old spelling.
    ASSERT_TRUE(save("my/LOOK", payloadWithExposure(3)));  // the first one, new letter case
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"My-Look-2.json", "My-Look.json"}));

    const Result<std::string> text = platform::readFile(folder() / "My-Look.json");
    ASSERT_TRUE(text);
    const Result<StoredPreset> stored = StoredPreset::fromJSONValue(*platform::parseJSON(*text));
    ASSERT_TRUE(stored);
    // The name inside the file does take the new spelling, and that is the name the list shows.
    EXPECT_EQ(stored->name, "my/LOOK");
    EXPECT_DOUBLE_EQ(stored->payload.values[0], 3);
    EXPECT_NE(text->find("\n  \"name\" : \"my/LOOK\""), std::string::npos);  // pretty, sorted
}

TEST_F(PresetsStoreTest, ListsNewestFirstAndLeavesOutFilesThatAreNoPreset) {
    ASSERT_TRUE(save("Old", payloadWithExposure(1), smallPicture()));
    ASSERT_TRUE(save("New", payloadWithExposure(2)));
    // The extension counts in any letter case, so this file is a preset. The ones that follow each
    // fail in one way: no payload, an empty name, broken JSON, another extension, or a folder.
    writeFile(folder() / "Caps.JSON", R"({"name":"Caps","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    writeFile(folder() / "nopayload.json", R"({"name":"No payload"})");
    writeFile(folder() / "noname.json", R"({"name":"","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    writeFile(folder() / "broken.json", "{");
    writeFile(folder() / "notes.txt", R"({"name":"Text","payload":{"values":[0,0,0,0,0,0,0,0,0,0,0,0]}})");
    fs::create_directory(folder() / "folder.json");  // cannot be read as a file
    setAge(folder() / "Old.json", 30);
    setAge(folder() / "Caps.JSON", 20);
    setAge(folder() / "New.json", 10);
    // The rejected files are made newer than every valid preset. If one were let through, it would
    // come first in the list and not hide at its end.
    setAge(folder() / "nopayload.json", 3);
    setAge(folder() / "noname.json", 2);
    setAge(folder() / "broken.json", 1);

    const std::vector<Entry> entries = list();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"New", "Caps", "Old"}));
    ASSERT_EQ(entries.size(), 3u);
    // The thumbnail is the PNG with the same base name beside the preset. Only Old was saved with
    // a picture, and it comes last because it is 30 minutes old, after 10 for New and 20 for Caps.
    EXPECT_EQ(entries[2].thumbnailURL, folder() / "Old.png");
    EXPECT_EQ(entries[0].thumbnailURL, std::nullopt);
}

TEST_F(PresetsStoreTest, SavingReplacesTheSameNameInAnyLetterCaseOfAnyScript) {
    struct Case {
        std::string first, second;
        std::optional<std::string> stored;  // the one preset's name, none for two presets
    };
    const Case cases[] = {
        {"Città", "CITTÀ", "CITTÀ"},
        {"été", "ÉTÉ", "ÉTÉ"},
        {"Straße", "STRASSE", "STRASSE"},           // full case folding: ß is ss
        {"Città", "Citta\u0300", "Citta\u0300"},    // the same letter, decomposed
        {"Ōsaka", "ŌSAKA", "ŌSAKA"},
        {"\u00A0Città\u3000", "città\u2003", "città"},  // trimmed of Unicode white space
        {"Café", "Cafe", std::nullopt},             // accents are no letter case
        {"Film", "Filmy", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        // Each pair starts with an empty folder, so the number of entries depends on these two
        // saves alone.
        fs::remove_all(folder());
        ASSERT_TRUE(save(c.first, payloadWithExposure(1)));
        ASSERT_TRUE(save(c.second, payloadWithExposure(2)));
        const std::vector<Entry> entries = list();
        // One entry means that the second save replaced the first, two that the names were taken
        // as different.
        ASSERT_EQ(entries.size(), c.stored ? 1u : 2u);
        if (!c.stored) continue;
        EXPECT_EQ(entries[0].name, *c.stored);
        const auto stored = StoredPreset::fromJSONValue(*platform::parseJSON(*platform::readFile(entries[0].url)));
        ASSERT_TRUE(stored);
        // The payload must be the second one as well; a save that changed only the name would
        // still read 1 here.
        EXPECT_DOUBLE_EQ(stored->payload.values[0], 2);
    }
}

TEST_F(PresetsStoreTest, SavingNeverOverwritesAnUnreadableFileOfTheSameName) {
    writeFile(folder() / "Look.json", "{ hand-edited");
    ASSERT_TRUE(save("Look", payloadWithExposure(1)));
    // The broken file cannot give a name to compare, so it is never taken for the preset being
    // replaced. It stays as it was and the new preset moves on to the next free name.
    EXPECT_EQ(readFile(folder() / "Look.json"), "{ hand-edited");
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"Look-2.json", "Look.json"}));
}

TEST_F(PresetsStoreTest, SavingWithoutAPictureDropsTheStaleThumbnail) {
    const std::string logBefore = logText();
    ASSERT_TRUE(save("Look", payloadWithExposure(1), smallPicture()));
    EXPECT_TRUE(fs::exists(folder() / "Look.png"));
    // The old picture shows the settings of the first save, so it has to go when these are
    // replaced and no new picture comes with them.
    ASSERT_TRUE(save("Look", payloadWithExposure(2)));
    EXPECT_FALSE(fs::exists(folder() / "Look.png"));
    const std::string log = logText().substr(logBefore.size());
    EXPECT_NE(log.find("🎛️ preset saved: “Look” → Look.json (+ thumbnail)"), std::string::npos);
    // The line break in the search text matters: without it the first message, which goes on with
    // the thumbnail note, would not be ruled out by what follows the file name.
    EXPECT_NE(log.find("🎛️ preset saved: “Look” → Look.json\n"), std::string::npos);
}

TEST_F(PresetsStoreTest, DeletesOnlyFilesDirectlyInTheFolder) {
    ASSERT_TRUE(save("Look", payloadWithExposure(1), smallPicture()));
    TempDir elsewhere;
    writeFile(elsewhere / "Look.json", "{}");
    writeFile(folder() / "sub" / "Look.json", "{}");

    // Both files have the name of a real preset, but one lies outside the folder and the other a
    // level below it. Neither may be deleted, nor may the preset of the same name.
    deletePreset(elsewhere / "Look.json");
    deletePreset(folder() / "sub" / "Look.json");
    EXPECT_TRUE(fs::exists(elsewhere / "Look.json"));
    EXPECT_TRUE(fs::exists(folder() / "sub" / "Look.json"));

    // The path is normalized before its parent is compared. With sub/.. resolved the file lies
    // directly in the folder, so this one is deleted together with its thumbnail.
    deletePreset(folder() / "sub" / ".." / "Look.json");
    EXPECT_FALSE(fs::exists(folder() / "Look.json"));
    EXPECT_FALSE(fs::exists(folder() / "Look.png"));
    EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace vt::test
