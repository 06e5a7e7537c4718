// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Commands/FolderCommandScope.h"
#include "FolderModelFixture.h"
#include "UndoTestSupport.h"

#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;

class FolderCommandScopeTest : public test::FolderModelTest {
protected:
    FolderCommandScopeTest() {
        fs::create_directories(dir / "A" / "Sub");
        fs::create_directories(dir / "B");
    }

    void open(const std::optional<URL>& folder) { model->currentDirectory().set(folder); }

    // The answer and the refusal lines the test wrote.
    std::pair<bool, std::vector<std::string>> check(const FolderCommandScope& scope) {
        bool answer = false;
        const auto lines = test::bufferedLogLines([&] { answer = scope.isStillValid(); });
        return {answer, test::linesWith(lines, "📂 comando ignorato")};
    }
};

TEST_F(FolderCommandScopeTest, RefusesOnceTheBrowserOpenedAnotherFolder) {
    open(dir / "A");
    FolderCommandScope scope("Rotate", {dir / "A" / "x.jpg", dir / "A" / "y.jpg"}, *model);
    EXPECT_EQ(scope.folder(), dir / "A");
    EXPECT_FALSE(scope.itemsAreFlattened());
    open(dir / "B");
    EXPECT_EQ(check(scope), (std::pair<bool, std::vector<std::string>>{
                               false, {"📂 comando ignorato: la cartella e' cambiata da “A” a “B” — Rotate su 2 file non eseguito"}}));

    open(std::nullopt);
    FolderCommandScope none("Reset XMP Metadata", {}, *model);
    EXPECT_TRUE(none.itemsAreFlattened());
    open(dir / "A");
    EXPECT_EQ(check(none).second, std::vector<std::string>{"📂 comando ignorato: la cartella e' cambiata da “nessuna” a “A” "
                                                          "— Reset XMP Metadata su 0 file non eseguito"});
}

TEST_F(FolderCommandScopeTest, SpellingsOfOneFolderCountAsTheSameFolder) {
    // A trailing separator or a "." on either side must not refuse every command.
    for (const auto& [captured, current] : std::vector<std::pair<URL, URL>>{
             {dir / "A" / "", dir / "A"}, {dir / "A", dir / "A" / ""}, {dir / "." / "A", dir / "A"}}) {
        SCOPED_TRACE(captured.string() + " / " + current.string());
        open(captured);
        FolderCommandScope scope("Rotate", {dir / "A" / "x.jpg", dir / "A" / "." / "y.jpg"}, *model);
        open(current);
        EXPECT_EQ(check(scope), (std::pair<bool, std::vector<std::string>>{true, {}}));
    }
}

TEST_F(FolderCommandScopeTest, TargetsOutsideTheOpenFolderAreRefusedUnlessItemsAreFlattened) {
    open(dir / "A");
    const std::vector<URL> targets{dir / "A" / "a.jpg", dir / "A" / "Sub" / "s.jpg", dir / "B" / "b.jpg"};
    FolderCommandScope scope("Duplicate (Alias)", targets, *model);
    EXPECT_EQ(check(scope), (std::pair<bool, std::vector<std::string>>{
                               false, {"📂 comando ignorato: “s.jpg” non sta in “A” ma in “Sub” — Duplicate (Alias) su 3 "
                                       "file non eseguito"}}));

    model->includeSubfolders().set(true);
    EXPECT_TRUE(FolderCommandScope("Rotate", targets, *model).isStillValid());
    model->includeSubfolders().set(false);

    model->catalogTypes().set({FileTypeFilter{UUID::random(), "JPEG image", 1, true, std::nullopt}});
    EXPECT_TRUE(FolderCommandScope("Rotate", targets, *model).isStillValid());
    model->catalogTypes().set({});

    // An open folder that no longer exists shows no real folder's own files.
    open(dir / "Gone");
    EXPECT_TRUE(FolderCommandScope("Rotate", targets, *model).isStillValid());
}

}  // namespace
}  // namespace vt
