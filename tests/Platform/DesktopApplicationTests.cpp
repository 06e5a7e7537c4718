// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/Paths.h"
#include "Platform/Workspace/DesktopApplication.h"
#include "Platform/Workspace/Workspace.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::DesktopApplication;
using platform::Workspace;

// Application folders of our own: $XDG_DATA_HOME/applications and one system data folder.
class DesktopApplicationTest : public ::testing::Test {
protected:
    // Replaces the system search path with a temporary folder, so applications installed on the
    // machine cannot affect the results.
    void SetUp() override {
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        if (dirs) savedDirs_ = dirs;
        ::setenv("XDG_DATA_DIRS", system_.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedDirs_) ::setenv("XDG_DATA_DIRS", savedDirs_->c_str(), 1);
        else ::unsetenv("XDG_DATA_DIRS");
        // The user folder is not inside `system_`, so its entries must be removed here or they
        // would leak into later tests.
        fs::remove_all(user());
    }
    static fs::path user() { return platform::Paths::applicationSupport() / "applications"; }
    fs::path system() const { return system_.path() / "applications"; }
    // Supplies the group header and type; `body` adds the remaining keys, each ending in a
    // newline.
    static void entry(const fs::path& folder, const std::string& id, const std::string& body) {
        test::writeFile(folder / (id + ".desktop"), "[Desktop Entry]\nType=Application\n" + body);
    }

    test::TempDir system_;
    // Empty when the variable was unset, so that TearDown unsets it again instead of leaving it
    // blank.
    std::optional<std::string> savedDirs_;
};

// The same id in both folders must resolve to the user's entry, even though the system one was
// written first.
TEST_F(DesktopApplicationTest, TheUserFolderComesFirstAndUnusableEntriesCountAsNotInstalled) {
    entry(system(), "org.example.Editor", "Name=System\nExec=sysedit %f\n");
    entry(user(), "org.example.Editor", "Name=User\nExec=useredit %f\n");
    auto found = DesktopApplication::find("org.example.Editor");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "User");
    EXPECT_EQ(found->file, user() / "org.example.Editor.desktop");

    // Each of these entries is unusable for one reason: marked hidden, no Exec line, or a TryExec
    // program that does not exist.
    entry(system(), "org.example.Hidden", "Exec=x\nHidden=true\n");
    entry(system(), "org.example.NoExec", "Name=No\n");
    entry(system(), "org.example.Missing", "Exec=missing\nTryExec=/nonexistent/program\n");
    // Written directly because entry() would declare it an Application.
    test::writeFile(system() / "org.example.Link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    // The id with "../" would reach the existing Editor file if it were simply joined to the
    // folder, so this shows that an id cannot work as a path.
    for (const char* id : {"org.example.Hidden", "org.example.NoExec", "org.example.Missing", "org.example.Link",
                           "org.example.Absent", "../applications/org.example.Editor", ""})
        EXPECT_FALSE(DesktopApplication::find(id)) << id;
}

// %f and %u take only the first file, %F and %U give one argument per file, and the URL forms are
// percent-encoded. %i expands to two arguments, %% to a percent sign, and %d to nothing. A space
// or semicolon in a file name never splits an argument.
TEST_F(DesktopApplicationTest, ExecLinesExpandTheirFieldCodesIntoAnArgumentList) {
    const std::vector<fs::path> files{"/photos/a b.jpg", "/photos/c;rm -rf.jpg"};
    const struct {
        const char* exec;
        std::vector<std::string> argv;
    } cases[] = {
        {"edit %f", {"edit", "/photos/a b.jpg"}},
        {"edit %F", {"edit", "/photos/a b.jpg", "/photos/c;rm -rf.jpg"}},
        {"edit --open=%u", {"edit", "--open=file:///photos/a%20b.jpg"}},
        {"edit %U", {"edit", "file:///photos/a%20b.jpg", "file:///photos/c%3Brm%20-rf.jpg"}},
        {"\"/opt/My App/bin/edit\" --name %c %i %k 100%% %d", {"/opt/My App/bin/edit", "--name", "Editor", "--icon",
                                                               "editor-icon", "/apps/x.desktop", "100%"}},
        {"sh -c \"echo \\\"\\$HOME\\\"\" %f", {"sh", "-c", "echo \"$HOME\"", "/photos/a b.jpg"}},
        {"\"/opt/My\\sApp/edit\" %f", {"/opt/My App/edit", "/photos/a b.jpg"}},
    };
    for (const auto& c : cases) {
        DesktopApplication application;
        application.name = "Editor";
        application.icon = "editor-icon";
        application.file = "/apps/x.desktop";
        // The value escape \s is decoded when the file is read; mimic it for that case.
        application.exec = c.exec;
        if (application.exec.find("\\s") != std::string::npos) {
            entry(user(), "org.example.Escaped", std::string("Exec=") + c.exec + "\n");
            // Replaces the whole object, so the name, icon and file set above are gone; the case
            // that comes here uses only %f.
            application = *DesktopApplication::find("org.example.Escaped");
        }
        const auto argv = application.commandLine(files);
        ASSERT_TRUE(argv) << c.exec;
        EXPECT_EQ(argv.value(), c.argv) << c.exec;
    }
    DesktopApplication broken;
    // An unclosed quote must make commandLine fail rather than yield a guessed argument list.
    broken.exec = "edit \"unclosed %f";
    EXPECT_FALSE(broken.commandLine(files));
}

TEST_F(DesktopApplicationTest, OpeningFilesStartsTheProgramWithoutAShell) {
    std::vector<std::vector<std::string>> launches;
    // Records each argument list and reports success, so no real program starts.
    Workspace::setLauncherForTesting([&](const std::vector<std::string>& argv) -> Status {
        launches.push_back(argv);
        return {};
    });
    entry(user(), "org.example.Viewer", "Exec=viewer --single %f\n");
    const auto viewer = DesktopApplication::find("org.example.Viewer");
    ASSERT_TRUE(viewer);
    // The name holds shell syntax on purpose: it must arrive as one literal argument, with nothing
    // expanded.
    EXPECT_TRUE(Workspace::openFiles({"/photos/$(reboot).jpg"}, *viewer));
    // The recorder refers to the local `launches`, so it must not stay installed after this test.
    Workspace::setLauncherForTesting({});
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (std::vector<std::string>{"viewer", "--single", "/photos/$(reboot).jpg"}));
}

}  // namespace
}  // namespace vt
