// SPDX-License-Identifier: GPL-3.0-or-later
// The README's store server set-up, command for command, with the real programs: a server on
// 127.0.0.1 in a folder of its own, and two machines with homes of their own that connect with
// nothing but the address and a code, and then sync a rating from one to the other.
#include "ToolMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace vt::test {
namespace {

const fs::path readmePhoto = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";
constexpr const char* readmeHost = "photos.example.com";
constexpr const char* readmeAddress = "photos.example.com:8443";

// The indented command blocks of the README's section on the store server, before its
// PostgreSQL part: each a list of commands, each a list of words.
std::vector<std::vector<std::vector<std::string>>> readmeServerBlocks() {
    std::ifstream in(VANTREL_README);
    std::vector<std::vector<std::vector<std::string>>> blocks;
    bool inSection = false;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) inSection = line.rfind("## The cloud store on a server", 0) == 0;
        if (!inSection) continue;
        if (line.rfind("    ", 0) != 0) {
            inBlock = false;
            continue;
        }
        if (!inBlock) blocks.emplace_back();
        inBlock = true;
        std::istringstream words(line);
        std::vector<std::string> command;
        for (std::string word; words >> word;) command.push_back(word);
        blocks.back().push_back(command);
    }
    return blocks;
}

// A README command as one machine runs it: its program, `~` its home, the example host the
// server's.
std::vector<std::string> onMachine(std::vector<std::string> command, const fs::path& home,
                                   const std::map<std::string, std::string>& replacements) {
    for (std::string& word : command) {
        if (word.rfind("~/", 0) == 0) word = (home / word.substr(2)).string();
        if (auto it = replacements.find(word); it != replacements.end()) word = it->second;
    }
    return command;
}

class StoreServerFromTheReadme : public ::testing::Test {
protected:
    void TearDown() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            int status = 0;
            ::waitpid(server, &status, 0);
        }
    }
    const std::string& program(const std::string& name) {
        static const std::map<std::string, std::string> programs{{"vantrel-store", VANTREL_STORE},
                                                                 {"vantrel-synctool", VANTREL_SYNCTOOL}};
        return programs.at(name);
    }

    TempDir dir;
    pid_t server = -1;
};

TEST_F(StoreServerFromTheReadme, SixCommandsConnectTwoMachinesAndARatingReachesTheOther) {
    const auto blocks = readmeServerBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "the server's commands, then each machine's";
    Machine host(dir / "server", {});
    Machine a(dir / "a", {});
    Machine b(dir / "b", {});
    // From nothing: no machine has settings of its own yet.
    for (const char* machine : {"a", "b"}) fs::remove(dir / machine / "config/Plumbrook/cloud.json");

    // The server's commands; `serve` on a free port of 127.0.0.1 instead of 8443.
    std::vector<std::string> codes;
    std::string address;
    const fs::path serverLog = dir / "server" / "serve.log";
    for (const auto& line : blocks[0]) {
        std::vector<std::string> command = onMachine(line, dir / "server" / "home", {{readmeHost, "127.0.0.1"}});
        ASSERT_GE(command.size(), 2u);
        const std::string tool = program(command.front());
        command.erase(command.begin());
        if (command.back() == "&") {
            command.pop_back();
            command.insert(command.end(), {"--listen", "127.0.0.1:0"});
            server = host.spawn(command, serverLog, tool);
            ASSERT_TRUE(until([&] { return readFile(serverLog).find("listening on ") != std::string::npos; })) << readFile(serverLog);
            const std::string log = readFile(serverLog);
            const auto at = log.find("listening on ") + std::string("listening on ").size();
            address = log.substr(at, log.find('\n', at) - at);
            continue;
        }
        std::string output;
        ASSERT_EQ(host.run(command, &output, tool), 0) << output;
        if (command[0] == "device" && command[1] == "code") codes.push_back(output.substr(0, output.find('\n')));
    }
    ASSERT_EQ(codes.size(), 2u) << "a code for each machine";
    // The key of the authority the server made for itself is its user's alone.
    EXPECT_EQ(fs::status(dir / "server/home/vantrel-store/tls/ca.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Each machine's commands, with its own code.
    std::size_t next = 0;
    for (auto [machine, name] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
        for (const auto& line : blocks[1]) {
            std::vector<std::string> command =
                onMachine(line, dir / name / "home", {{readmeAddress, address}, {"CODE", codes[next]}});
            const std::string tool = program(command.front());
            command.erase(command.begin());
            std::string output;
            ASSERT_EQ(machine->run(command, &output, tool), 0) << output;
        }
        ++next;
    }
    EXPECT_EQ(blocks[0].size() + 2 * blocks[1].size(), 6u) << "the README counts six commands";

    // Ordinary use: the same photo in a folder of each, rated on A.
    const fs::path photosA = dir / "a" / "Photos";
    const fs::path photosB = dir / "b" / "Photos";
    for (const fs::path& folder : {photosA, photosB}) {
        fs::create_directories(folder);
        fs::copy_file(readmePhoto, folder / "p1.jpg");
        fs::permissions(folder / "p1.jpg", fs::perms::owner_write, fs::perm_options::add);
    }
    ASSERT_EQ(a.run({"enrol", photosA.string()}), 0);
    ASSERT_EQ(b.run({"enrol", photosB.string()}), 0);
    std::string logA = a.syncLog();
    std::string logB = b.syncLog();
    writeFile(photosA / "p1.xmp", ratingSidecar(4, "2026-02-01T10:00:00Z"));
    logA += a.syncLog();
    logB += b.syncLog();
    EXPECT_NE(readFile(photosB / "p1.xmp").find("xmp:Rating=\"4\""), std::string::npos) << logA << logB;
    EXPECT_NE(copiedSidecar(dir / "b", "p1.xmp").find("xmp:Rating=\"4\""), std::string::npos)
        << copiedSidecar(dir / "b", "p1.xmp") << logB;
}

}  // namespace
}  // namespace vt::test
