// SPDX-License-Identifier: GPL-3.0-or-later
// Two vantrel-synctool processes on one account folder, each with its own data folders,
// stand for two computers of one user.
#include "ToolMachine.h"
#include "Cache/MultiResolutionCache.h"
#include "support/ClosedLoopbackAddress.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

const fs::path photoFixture = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// What a machine shows of the other's folder: its copy of p1's sidecar under "From My Devices".
std::string copyOfP1(const fs::path& machine) { return copiedSidecar(machine, "p1.xmp"); }

class SyncToolTest : public ::testing::Test {
protected:
    // One photo in both machines' folders; A's sidecar rates it 2.
    void copyPhotoToBoth(const fs::path& photosA, const fs::path& photosB) {
        fs::create_directories(photosA);
        fs::copy_file(photoFixture, photosA / "p1.jpg");
        fs::permissions(photosA / "p1.jpg", fs::perms::owner_write, fs::perm_options::add);
        fs::copy(photosA, photosB);
        writeFile(photosA / "p1.xmp", ratingSidecar(2, "2026-01-01T10:00:00Z"));
    }

    TempDir dir;
    Machine a{dir / "a", dir / "account"};
    Machine b{dir / "b", dir / "account"};
};

// A's folder is another device's folder for B: its ratings reach B's copy of it and B's own
// copy of the photo, and once both have synced nothing goes up again.
TEST_F(SyncToolTest, ARatingTravelsToTheOtherMachinesCopyAndNothingGoesUpAgain) {
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
    copyPhotoToBoth(photosA, photosB);
    for (auto [machine, folder] : {std::pair{&a, photosA}, std::pair{&b, photosB}}) {
        ASSERT_EQ(machine->run({"enable"}), 0);
        ASSERT_EQ(machine->run({"enrol", folder.string()}), 0);
    }

    std::string log;
    // The folder's preview, composed at launch, goes up as its mosaic in the run that made it.
    ASSERT_EQ(a.sync(&log), 0) << log;
    EXPECT_NE(log.find("☁️ ⇧ VTFolder «Photos» + mosaic"), std::string::npos) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(copyOfP1(dir / "b").find("xmp:Rating=\"2\""), std::string::npos) << copyOfP1(dir / "b") << log;
    // B's own copy of the photo follows A's sidecar too.
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"2\""), std::string::npos) << log;

    writeFile(photosA / "p1.xmp", ratingSidecar(4, "2026-02-01T10:00:00Z"));
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_NE(copyOfP1(dir / "b").find("xmp:Rating=\"4\""), std::string::npos) << copyOfP1(dir / "b") << log;

    // Both settle: nothing goes up again, neither a photo nor the folder with its mosaic.
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ "), 0u) << log;
    // A run with nothing to do does not write the folder's preview again either.
    const fs::path previews = dir / "a" / "data" / "Plumbrook" / "FavoritePreviews";
    const auto writeTimes = [&previews] {
        std::map<fs::path, fs::file_time_type> times;
        for (const auto& entry : fs::directory_iterator(previews)) times[entry.path()] = entry.last_write_time();
        return times;
    };
    const auto before = writeTimes();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(a.sync(&log), 0) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ "), 0u) << log;
    EXPECT_EQ(writeTimes(), before) << log;

    // A mosaic the server never got (the run that wrote the preview ended first) still goes
    // up although the preview is unchanged.
    const fs::path mosaics = dir / "a" / "data" / "Plumbrook" / "sync" / "folder-thumbs";
    for (const auto& entry : fs::directory_iterator(mosaics))
        if (entry.path().extension() == ".sent") fs::remove(entry.path());
    ASSERT_EQ(a.sync(&log), 0) << log;
    EXPECT_NE(log.find("☁️ ⇧ VTFolder «Photos» + mosaic"), std::string::npos) << log;
    EXPECT_EQ(writeTimes(), before) << log;

    // No run leaves its download folder behind.
    for (const char* machine : {"a", "b"}) {
        const fs::path downloads = dir / machine / "cache" / "Plumbrook" / "CloudDownloads";
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads, ec)) << machine;
    }
}

// B's tool fetches A's edit, then B opens the program on the same store: B's copy carries the
// edit, whichever of the two applied it; the tool saves no fetch position past a record it
// had no service for.
TEST_F(SyncToolTest, AnEditTheToolFetchedIsInTheCopyTheProgramShows) {
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
    copyPhotoToBoth(photosA, photosB);
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photosA.string()}), 0);
    ASSERT_EQ(b.run({"enable"}), 0);
    ASSERT_EQ(b.run({"enrol", photosB.string()}), 0);
    std::string log;
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;
    // Made meanwhile: B's next run of the tool fetches it.
    writeFile(photosA / "p1.xmp", ratingSidecar(4, "2026-02-01T10:00:00Z"));
    ASSERT_EQ(a.sync(&log), 0) << log;
    ASSERT_EQ(b.sync(&log), 0) << log;

    const fs::path programLog = dir / "b" / "program.log";
    const pid_t program = b.spawn({}, programLog, VANTREL_APP);
    const bool rated = until([&] { return copyOfP1(dir / "b").find("xmp:Rating=\"4\"") != std::string::npos; });
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    EXPECT_TRUE(rated) << copyOfP1(dir / "b") << "\n--- tool\n" << log << "\n--- program\n" << readFile(programLog);
}

// Beside a running program the tool changes nothing and says why; it keeps a log of its own,
// so the program's log stays the one its crash notes and feedback read.
TEST_F(SyncToolTest, BesideARunningProgramItRefusesAndLeavesItsLogAlone) {
    ASSERT_EQ(a.run({"enable"}), 0);
    const fs::path appLog = dir / "a" / "data" / "Plumbrook" / "plumbrook.log";
    writeFile(appLog, "the running program's log\n");
    const fs::path log = dir / "a" / "running.log";
    const pid_t running = a.spawn({"run"}, log);
    const bool opened = until([&] { return readFile(log).find("SyncStore: opened") != std::string::npos; });
    std::string output;
    const int code = a.run({"disable"}, &output);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(code, 75);
    EXPECT_NE(output.find("in use by another process (Vantrel or another vantrel-synctool); quit it and run again"),
              std::string::npos)
        << output;
    std::string status;
    ASSERT_EQ(a.run({"status"}, &status), 0) << "once it is gone, the store is free again";
    EXPECT_NE(status.find("enabled: yes"), std::string::npos) << status;

    EXPECT_EQ(readFile(appLog), "the running program's log\n");
    EXPECT_FALSE(fs::exists(dir / "a" / "data" / "Plumbrook" / "plumbrook-previous.log"));
    EXPECT_NE(readFile(dir / "a" / "data" / "Plumbrook" / "plumbrook-synctool.log").find("SyncStore: opened"),
              std::string::npos);
}

// A run reads no photo it has seen unless its stamps moved, yet every change between two runs
// is sent: other bytes of the same size, and a touch alone.
TEST_F(SyncToolTest, APhotoChangedBetweenRunsIsSentThoughItsSizeStaysTheSame) {
    const fs::path photos = dir / "a" / "Photos";
    const std::string bytes = readFile(photoFixture);
    for (const char* name : {"same.jpg", "rewritten.jpg", "touched.jpg"}) writeFile(photos / name, bytes + name);
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photos.string()}), 0);
    // The second run sends the smaller tier the folder's preview had drawn meanwhile.
    std::string log;
    for (int run = 0; run < 3 && (run == 0 || count(log, "☁️ ⇧ VTAsset") > 0); ++run) log = a.syncLog();
    ASSERT_EQ(count(log, "☁️ ⇧ VTAsset"), 0u) << log;

    writeFile(photos / "rewritten.jpg", bytes + "rewritten.JPG");
    const fs::path touched = photos / "touched.jpg";
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    log = a.syncLog();
    EXPECT_GE(count(log, "☁️ ⇧ VTAsset rewritten.jpg"), 1u) << log;
    EXPECT_GE(count(log, "☁️ ⇧ VTAsset touched.jpg"), 1u) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ VTAsset same.jpg"), 0u) << log;
}

// The program's cache makes a level of one photo after everything was sent: the next run
// sends that photo again, with it, and no other.
TEST_F(SyncToolTest, ALevelTheProgramMadeAfterTheLastRunGoesUpWithTheNext) {
    fs::create_directories(dir / "a" / "Photos");
    const fs::path photos = fs::canonical(dir / "a" / "Photos");
    const std::string bytes = readFile(photoFixture);
    for (const char* name : {"p1.jpg", "p2.jpg"}) writeFile(photos / name, bytes + name);
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photos.string()}), 0);
    std::string log;
    for (int run = 0; run < 3 && (run == 0 || count(log, "☁️ ⇧ VTAsset") > 0); ++run) log = a.syncLog();
    ASSERT_EQ(count(log, "☁️ ⇧ VTAsset"), 0u) << log;

    {
        MultiResolutionCache cache(dir / "a" / "cache" / "Plumbrook");
        const fs::path photo = photos / "p1.jpg";
        const auto made = cache.generateLevel(photo, Resolution::medium, cache.xmpTransform(photo));
        ASSERT_TRUE(made) << made.error().message;
    }
    log = a.syncLog();
    EXPECT_GE(count(log, "☁️ ⇧ VTAsset p1.jpg"), 1u) << log;
    EXPECT_EQ(count(log, "☁️ ⇧ VTAsset p2.jpg"), 0u) << log;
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
    const bool sending = until([&] { return readFile(log).find("☁️ ⇧ VTAsset") != std::string::npos; });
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

// "enrol ADDRESS CODE" talks to a server; a refusal says why and leaves the settings as they were.
TEST_F(SyncToolTest, EnrollingWithAServerThatIsNotThereChangesNothing) {
    const std::string settings = readFile(dir / "a" / "config/Plumbrook/cloud.json");
    const std::string address = vt::test::closedLoopbackAddress();
    std::string output;
    EXPECT_EQ(a.run({"enrol", address, "ABCD-EFGH-JKMN", "--ca", (dir / "ca.pem").string()}, &output), 1);
    EXPECT_EQ(a.run({"enrol", address, "ABCD-EFGH-JKMN"}, &output), 1);
    EXPECT_NE(output.find("The server at " + address + " cannot be reached"), std::string::npos) << output;
    EXPECT_EQ(readFile(dir / "a" / "config/Plumbrook/cloud.json"), settings);
    EXPECT_FALSE(fs::exists(dir / "a" / "config/Plumbrook/cloud-device-token"));
    // A folder is still a folder.
    fs::create_directories(dir / "photos");
    EXPECT_EQ(a.run({"enrol", (dir / "photos").string()}, &output), 0) << output;
    EXPECT_EQ(a.run({"status"}, &output), 0);
    EXPECT_NE(output.find("folder: " + (dir / "photos").string()), std::string::npos) << output;
}

}  // namespace
}  // namespace vt::test
