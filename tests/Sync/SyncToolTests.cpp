// SPDX-License-Identifier: GPL-3.0-or-later
// Two vantrel-synctool processes on one account folder, each with its own data folders,
// stand for two computers of one user.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

const char* const photoFixture = "/work/shared/fixtures/piexif-1.1.3/r_sigma.jpg";

std::string sidecar(int rating, const char* date) {
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"") +
           std::to_string(rating) + "\" xmp:ModifyDate=\"" + date + "\"/></rdf:RDF></x:xmpmeta>\n";
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// One computer: its own home and XDG folders, signed in as "alice" on the shared account.
class Machine {
public:
    Machine(const fs::path& root, const fs::path& account) : root_(root) {
        for (const char* sub : {"home", "config/Plumbrook", "data", "cache"}) fs::create_directories(root / sub);
        writeFile(root / "config/Plumbrook/cloud.json",
                  "{\"accountFolder\": \"" + account.string() + "\", \"user\": \"alice\"}");
    }

    // Starts the tool with its output in `log`; returns its process ID.
    pid_t spawn(const std::vector<std::string>& arguments, const fs::path& log) const {
        std::vector<std::string> env = {"HOME=" + (root_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                        "XDG_DATA_HOME=" + (root_ / "data").string(),
                                        "XDG_CACHE_HOME=" + (root_ / "cache").string()};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0) env.push_back(entry);
        }
        std::vector<std::string> args = {VANTREL_SYNCTOOL};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Runs the tool to its end (bounded: a hung tool is killed) and returns its exit code.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        const fs::path log = root_ / ("run-" + std::to_string(++runs_) + ".log");
        const pid_t pid = spawn(arguments, log);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (output) *output = readFile(log);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int sync(std::string* output = nullptr) { return run({"run", "--until-idle", "--timeout", "60"}, output); }

private:
    fs::path root_;
    int runs_ = 0;
};

class SyncToolTest : public ::testing::Test {
protected:
    // One photo in both machines' folders; A's sidecar rates it 2.
    void copyPhotoToBoth(const fs::path& photosA, const fs::path& photosB) {
        fs::create_directories(photosA);
        fs::copy_file(photoFixture, photosA / "p1.jpg");
        fs::permissions(photosA / "p1.jpg", fs::perms::owner_write, fs::perm_options::add);
        fs::copy(photosA, photosB);
        writeFile(photosA / "p1.xmp", sidecar(2, "2026-01-01T10:00:00Z"));
    }

    TempDir dir;
    Machine a{dir / "a", dir / "account"};
    Machine b{dir / "b", dir / "account"};
};

TEST_F(SyncToolTest, ARatingTravelsToTheOtherMachineAndEchoesStopThere) {
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
    copyPhotoToBoth(photosA, photosB);
    for (auto [machine, folder] : {std::pair{&a, photosA}, std::pair{&b, photosB}}) {
        ASSERT_EQ(machine->run({"enable"}), 0);
        ASSERT_EQ(machine->run({"enrol", folder.string()}), 0);
    }

    std::string log;
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"2\""), std::string::npos);
    // B sent its photo again with the received sidecar; A knows that document.
    ASSERT_EQ(a.sync(&log), 0) << log;
    EXPECT_GE(count(log, "↩️ sync echo skipped: p1.jpg"), 1u) << log;

    writeFile(photosA / "p1.xmp", sidecar(4, "2026-02-01T10:00:00Z"));
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"4\""), std::string::npos);
    EXPECT_NE(readFile(photosA / "p1.xmp").find("xmp:Rating=\"4\""), std::string::npos);

    // Both settle: no photo goes up again. (Each start still sends the folder's record with
    // its mosaic once.)
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ ") - count(log, "☁️ ⇧ VTFolder"), 0u) << log;
    ASSERT_EQ(a.sync(&log), 0) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ ") - count(log, "☁️ ⇧ VTFolder"), 0u) << log;
}

// B syncs before it has the photos: A's record is fetched and skipped. Once B enrols its own
// copy, that record must still reach it, and so must a rating changed without a new date.
TEST_F(SyncToolTest, PhotosEnrolledAfterTheirRecordsWereSkippedStillGetThem) {
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
    copyPhotoToBoth(photosA, photosB);
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photosA.string()}), 0);
    ASSERT_EQ(b.run({"enable"}), 0);

    std::string log;
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_GE(count(log, "non e' su questo Mac"), 1u) << log;

    ASSERT_EQ(b.run({"enrol", photosB.string()}), 0);
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"2\""), std::string::npos) << log;

    // A rating set by a tool that leaves xmp:ModifyDate as it was.
    writeFile(photosA / "p1.xmp", sidecar(1, "2026-01-01T10:00:00Z"));
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"1\""), std::string::npos) << log;

    // No run leaves its download folder behind.
    for (const char* machine : {"a", "b"}) {
        const fs::path downloads = dir / machine / "cache" / "Plumbrook" / "CloudDownloads";
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads, ec)) << machine;
    }
}

TEST_F(SyncToolTest, ASecondProcessOnOneSyncFolderStaysOff) {
    ASSERT_EQ(a.run({"enable"}), 0);
    const fs::path log = dir / "a" / "running.log";
    const pid_t running = a.spawn({"run"}, log);
    bool opened = false;
    for (int i = 0; i < 3000 && !opened; ++i) {
        opened = readFile(log).find("SyncStore: aperto") != std::string::npos;
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string output;
    const int code = a.run({"dump-store"}, &output);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("in uso da un altro processo"), std::string::npos) << output;
    // Once it is gone, the folder is free again.
    EXPECT_EQ(a.run({"dump-store"}), 0);
}

// Killed while sending: the restarted tool sends every photo that still owes its record.
TEST_F(SyncToolTest, KilledMidUploadFinishesEveryRecordAfterRestart) {
    const fs::path many = dir / "a" / "Many";
    fs::create_directories(many);
    for (int i = 1; i <= 60; ++i) {
        fs::copy_file(photoFixture, many / ("m" + std::to_string(i) + ".jpg"));
        // Distinct sizes, distinct content fingerprints.
        writeFile(dir / "pad", std::string(std::size_t(i), '0'));
        std::string bytes = readFile(many / ("m" + std::to_string(i) + ".jpg")) + readFile(dir / "pad");
        writeFile(many / ("m" + std::to_string(i) + ".jpg"), bytes);
    }
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", many.string()}), 0);
    const fs::path log = dir / "a" / "killed.log";
    const pid_t running = a.spawn({"run"}, log);
    bool sending = false;
    for (int i = 0; i < 3000 && !sending; ++i) {
        sending = readFile(log).find("☁️ ⇧ VTAsset") != std::string::npos;
        if (!sending) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ASSERT_TRUE(sending) << readFile(log);

    std::string output;
    ASSERT_EQ(a.sync(&output), 0) << output;
    ASSERT_EQ(a.run({"dump-store"}, &output), 0);
    EXPECT_EQ(count(output, "asset "), 60u) << output;
    EXPECT_EQ(count(output, " pending=0 "), 60u) << output;
    EXPECT_EQ(count(output, " tag=- "), 0u) << output;
}

}  // namespace
}  // namespace vt::test
