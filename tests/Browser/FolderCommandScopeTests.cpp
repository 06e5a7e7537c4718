// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Commands/FolderCommandScope.h"
#include "FolderModelFixture.h"
#include "UndoTestSupport.h"

#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks when a command may still act on its targets after the browser has moved on. A scope is
// built from the command's name, its targets and the model, and remembers the folder open at that
// moment. isStillValid() later compares this with the model's current folder, looks at where the
// targets lie, and logs the reason when it refuses. The order is therefore to open a folder, build
// the scope, change the model if wanted, and only then ask through check().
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
        // The answer and its lines come from one call; an accepted command must leave no refusal
        // line.
        const auto lines = test::bufferedLogLines([&] { answer = scope.isStillValid(); });
        return {answer, test::linesWith(lines, "📂 command ignored")};
    }
};

TEST_F(FolderCommandScopeTest, RefusesOnceTheBrowserOpenedAnotherFolder) {
    open(dir / "A");
    FolderCommandScope scope("Rotate", {dir / "A" / "x.jpg", dir / "A" / "y.jpg"}, *model);
    EXPECT_EQ(scope.folder(), dir / "A");
    EXPECT_FALSE(scope.itemsAreFlattened());
    // Comes after the scope was built, which still holds A.
    open(dir / "B");
    EXPECT_EQ(check(scope), (std::pair<bool, std::vector<std::string>>{
                               false, {"📂 command ignored: the folder changed from “A” to “B” — Rotate on 2 files not carried out"}}));

    // With no folder open the items count as flattened, yet opening a folder afterwards still
    // refuses the command.
    open(std::nullopt);
    FolderCommandScope none("Reset XMP Metadata", {}, *model);
    EXPECT_TRUE(none.itemsAreFlattened());
    open(dir / "A");
    EXPECT_EQ(check(none).second, std::vector<std::string>{"📂 command ignored: the folder changed from “none” to “A” "
                                                          "— Reset XMP Metadata on 0 files not carried out"});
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
    // s.jpg and b.jpg both lie outside A; the refusal names only the first of them but counts all
    // 3 targets.
    const std::vector<URL> targets{dir / "A" / "a.jpg", dir / "A" / "Sub" / "s.jpg", dir / "B" / "b.jpg"};
    FolderCommandScope scope("Duplicate (Alias)", targets, *model);
    EXPECT_EQ(check(scope), (std::pair<bool, std::vector<std::string>>{
                               false, {"📂 command ignored: “s.jpg” is not in “A” but in “Sub” — Duplicate (Alias) on 3 "
                                       "files not carried out"}}));

    // Including subfolders and then selecting a catalog type each make the same targets
    // acceptable. Each is switched off again, so that one cause is tested at a time.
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
