// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/PrivateFiles.h"

#include "Platform/Files/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Every start narrows what lies in the program's folders. Only what others could reach is
// worth a line in the log: a file made readable inside a folder only its user opens was not.
TEST(PrivateFiles, ProgramFoldersAreNarrowedAndOnlyWhatWasReachableIsLogged) {
    const fs::path folder = Paths::appSupportFolder();
    fs::create_directories(folder);
    const fs::path inside = folder / "catalog.sqlite";
    vt::test::writeFile(inside, "records");

    struct Case {
        mode_t folderMode;
        bool logsTheFile;
    };
    for (const Case& c : {Case{0700, false}, Case{0755, true}}) {
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chmod(inside.c_str(), 0644), 0);
        std::string logged;
        PrivateFiles::makeProgramFoldersPrivate([&](const std::string& line) { logged += line + "\n"; });
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(inside), 0600u);
        EXPECT_EQ(logged.find(folder.string() + " was mode") != std::string::npos, c.folderMode != 0700) << logged;
        EXPECT_EQ(logged.find(inside.string() + " was mode") != std::string::npos, c.logsTheFile) << logged;
    }
}

}  // namespace
}  // namespace vt::platform
