// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/Paths.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Sets or unsets one environment variable and restores it when the scope ends.
class EnvScope {
public:
    // A null value unsets the variable. The old value is copied because the pointer from getenv
    // may not survive the change. The name is kept as a pointer only, so it must outlive the
    // scope, as a string literal does.
    EnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that was not set is unset again and not left empty, which is why the saved value
    // is optional. Two scopes on one variable must end in reverse order, as locals do.
    ~EnvScope() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

TEST(PathsTests, FollowsXDGVariablesOnEveryCall) {
    test::TempDir dir;
    // The path is a temporary that is gone after this line; that is enough because setenv copies
    // the value.
    EnvScope home("HOME", (dir / "home").c_str());
    EnvScope data("XDG_DATA_HOME", (dir / "data").c_str());
    EnvScope cache("XDG_CACHE_HOME", (dir / "cache").c_str());
    EnvScope config("XDG_CONFIG_HOME", (dir / "config").c_str());
    EnvScope tmp("TMPDIR", (dir / "tmp").c_str());

    EXPECT_EQ(Paths::home(), dir / "home");
    EXPECT_EQ(Paths::applicationSupport(), dir / "data");
    EXPECT_EQ(Paths::caches(), dir / "cache");
    EXPECT_EQ(Paths::config(), dir / "config");
    EXPECT_EQ(Paths::temporary(), dir / "tmp");
    EXPECT_EQ(Paths::appSupportFolder(), dir / "data" / "Plumbrook");
    EXPECT_EQ(Paths::cachesFolder(), dir / "cache" / "Plumbrook");
    EXPECT_EQ(Paths::configFolder(), dir / "config" / "Plumbrook");

    // A second scope on the same variable while the first is open. A folder remembered from the
    // earlier calls would still be below "data". At the end this scope puts "data" back, and then
    // the first restores the original value.
    EnvScope otherData("XDG_DATA_HOME", (dir / "elsewhere").c_str());
    EXPECT_EQ(Paths::appSupportFolder(), dir / "elsewhere" / "Plumbrook");
}

TEST(PathsTests, FallsBackBelowHomeWhenUnsetEmptyOrRelative) {
    test::TempDir dir;
    EnvScope home("HOME", dir.path().c_str());
    // The next three lines give the three cases that count as not set: missing, empty and
    // relative. Each leads to the default below home.
    EnvScope data("XDG_DATA_HOME", nullptr);
    EnvScope cache("XDG_CACHE_HOME", "");
    EnvScope config("XDG_CONFIG_HOME", "relative/config");
    EnvScope tmp("TMPDIR", nullptr);

    EXPECT_EQ(Paths::applicationSupport(), dir / ".local/share");
    EXPECT_EQ(Paths::caches(), dir / ".cache");
    EXPECT_EQ(Paths::config(), dir / ".config");
    // The temporary home has no user-dirs.dirs in its .config folder, so the default names are
    // used.
    EXPECT_EQ(Paths::pictures(), dir / "Pictures");
    EXPECT_EQ(Paths::desktop(), dir / "Desktop");
    EXPECT_EQ(Paths::temporary(), fs::path("/tmp"));
}

TEST(PathsTests, HomeFromPasswordDatabaseWithoutHOME) {
    // Without HOME, the folder has to come from the user's entry in the password database.
    EnvScope home("HOME", nullptr);
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Paths::home(), fs::path(entry->pw_dir));
}

TEST(PathsTests, PicturesAndDesktopFromUserDirs) {
    test::TempDir dir;
    EnvScope home("HOME", (dir / "home").c_str());
    EnvScope config("XDG_CONFIG_HOME", (dir / "config").c_str());
    // The comment line is skipped, and XDG_PICTURESX_DIR must not be taken for XDG_PICTURES_DIR
    // although the names begin alike. $HOME stands for the folder set above, and \" inside the
    // quotes becomes a plain quotation mark.
    test::writeFile(dir / "config" / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                    "XDG_PICTURESX_DIR=\"$HOME/wrong\"\n"
                    "XDG_PICTURES_DIR=\"/srv/photos/My \\\"Best\\\" Shots\"\n");
    EXPECT_EQ(Paths::desktop(), dir / "home" / "Schreibtisch");
    EXPECT_EQ(Paths::pictures(), fs::path("/srv/photos/My \"Best\" Shots"));

    // "$HOME/" gives home itself without the trailing slash, which matters because paths with and
    // without it compare as different. A relative value is ignored in favour of the default. The
    // new content also shows that the file is read again.
    test::writeFile(dir / "config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DESKTOP_DIR=\"relative\"\n");
    EXPECT_EQ(Paths::pictures(), dir / "home");
    EXPECT_EQ(Paths::desktop(), dir / "home" / "Desktop");
}
