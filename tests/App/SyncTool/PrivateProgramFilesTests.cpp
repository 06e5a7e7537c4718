// SPDX-License-Identifier: GPL-3.0-or-later
// A second OS user on the machine ("nobody") tries to read what the program keeps for its user:
// the sync database, logs, settings, previews and copies of other people's photos. After a
// start of the real headless tool, of a new install or of one made before with open modes,
// every attempt is refused; the user's photos and sidecars keep their modes.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// Whether another user can open the path for reading (a file) or list it (a folder): tried by
// a child process that has become that user.
bool otherUserCanRead(const fs::path& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(1);
        char byte;
        ::_exit(::read(fd, &byte, 1) >= 0 || fs::is_directory(path) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void writeWithMode(const fs::path& file, const std::string& text, unsigned mode) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    ::chmod(file.c_str(), mode);
}

class PrivateProgramFilesTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the program's own modes may stand between the other user and the files.
        for (fs::path p = dir.path(); p != p.root_path(); p = p.parent_path())
            if ((modeOf(p) & 01) == 0) ::chmod(p.c_str(), modeOf(p) | 0755);
        for (const char* sub : {"home", "config", "data", "cache"}) {
            fs::create_directories(dir / sub);
            ::chmod((dir / sub).c_str(), 0755);
        }
        asRoot = ::geteuid() == 0;
    }

    int startTool() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", (dir / "home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(VANTREL_SYNCTOOL, VANTREL_SYNCTOOL, "status", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The other user's attempt where the machine lets this test become it; the modes otherwise.
    void expectPrivate(const fs::path& path) {
        if (asRoot) {
            EXPECT_FALSE(otherUserCanRead(path)) << path;
        }
        const unsigned mode = modeOf(path);
        EXPECT_EQ(mode & 077, 0u) << path << " mode " << std::oct << mode;
    }

    TempDir dir;
    bool asRoot = false;
};

TEST_F(PrivateProgramFilesTests, AnInstallFromBeforeIsClosedToOtherUsersAtStart) {
    const fs::path support = dir / "data" / "Plumbrook";
    const fs::path caches = dir / "cache" / "Plumbrook";
    const fs::path config = dir / "config" / "Plumbrook";
    const std::vector<fs::path> files = {support / "sync" / "sync.sqlite", support / "sync" / "sync.sqlite-wal",
                                         support / "Vantrel.log", support / "Shared" / "Trip" / "IMG_0001.heic",
                                         support / "Shared" / "Trip" / "IMG_0001.xmp", caches / "thumbnails" / "a.jpg",
                                         config / "cloud.json"};
    for (const fs::path& file : files) writeWithMode(file, "{}", 0644);
    for (const fs::path& folder : {support, caches, config, support / "sync", support / "Shared", support / "Shared" / "Trip"})
        ::chmod(folder.c_str(), 0755);
    // The user's own photo folder with a sidecar the program wrote beside a photo.
    const fs::path photos = dir / "home" / "Pictures";
    writeWithMode(photos / "p1.jpg", "jpeg", 0644);
    writeWithMode(photos / "p1.xmp", "<x:xmpmeta/>", 0644);
    ::chmod(photos.c_str(), 0755);
    if (asRoot) {
        ASSERT_TRUE(otherUserCanRead(support / "Shared" / "Trip" / "IMG_0001.heic")) << "the set-up hides nothing";
    }

    startTool();

    for (const fs::path& folder : {support, caches, config}) expectPrivate(folder);
    for (const fs::path& file : files) {
        if (asRoot) {
            EXPECT_FALSE(otherUserCanRead(file)) << file;
        }
    }
    // What lies directly in the folders is narrowed too, should one of them be opened again.
    for (const fs::path& path : {config / "cloud.json", support / "Vantrel.log", support / "sync", support / "Shared"})
        EXPECT_EQ(modeOf(path) & 077, 0u) << path;
    EXPECT_EQ(modeOf(photos), 0755u);
    EXPECT_EQ(modeOf(photos / "p1.xmp"), 0644u);
    if (asRoot) {
        EXPECT_TRUE(otherUserCanRead(photos / "p1.xmp"));
    }
}

TEST_F(PrivateProgramFilesTests, ANewInstallIsPrivateFromItsFirstStart) {
    startTool();
    for (const fs::path& folder : {dir / "data" / "Plumbrook", dir / "cache" / "Plumbrook", dir / "config" / "Plumbrook"}) {
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        expectPrivate(folder);
    }
}

}  // namespace
}  // namespace vt::test
