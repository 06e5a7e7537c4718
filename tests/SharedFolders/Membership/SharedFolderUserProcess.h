// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vt::test {

// Where the users of a two-user test keep their cloud: one embedded account folder (or a store
// server: ServerAccount.h). `settings` is the user's cloud.json; `enrolDevice` signs a home in
// before its process starts, which an account folder does not need.
class EmbeddedAccount {
public:
    static constexpr const char* name = "Embedded";

    void enrolDevice(const std::filesystem::path&, const std::string&, const std::string& = {}) {}
    std::string settings(const std::string& user, const std::string& name) const {
        return "{\"backend\": \"embedded\", \"accountFolder\": \"" + (dir_.path() / "account").string() +
               "\", \"user\": \"" + user + "\", \"email\": \"" + user + "@example.com\", \"name\": \"" + name + "\"}";
    }
    bool ready() const { return true; }

private:
    TempDir dir_;
};

// One user of the shared-folder tests as a process with its own XDG folders and cloud.json
// (the driver vt_shared_folder_test_user).
class SharedFolderUser {
public:
    SharedFolderUser(const std::filesystem::path& home, const std::string& settings)
        : home_(home), child({VT_SHARED_FOLDER_TEST_USER}, environment(home, settings)) {}
    ~SharedFolderUser() {
        child.writeLine("quit");
        child.wait();
    }

    // The command's log lines and other output; its answer in `answer`.
    std::vector<std::string> run(const std::string& command, std::string* answer = nullptr) {
        child.writeLine(command);
        std::vector<std::string> lines;
        while (true) {
            const std::string line = child.readLine();
            if (line.empty()) {
                ADD_FAILURE() << "the user process ended during " << command;
                return lines;
            }
            if (line.rfind("done ", 0) == 0) {
                if (answer) *answer = line.substr(5);
                return lines;
            }
            lines.push_back(line.rfind("log ", 0) == 0 ? line.substr(4) : line);
        }
    }
    std::string ask(const std::string& command) {
        std::string answer;
        run(command, &answer);
        return answer;
    }
    // The words of an answer.
    std::vector<std::string> askWords(const std::string& command) {
        std::istringstream in(ask(command));
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    }

    // One catalogue folder or photo line of dump-catalogue: its "key=value" fields.
    using Fields = std::map<std::string, std::string>;
    struct Catalogue {
        std::map<std::string, Fields> folders;  // by folder ID
        std::map<std::string, Fields> assets;   // by asset ID
    };
    Catalogue catalogue() {
        Catalogue out;
        for (const auto& line : run("dump-catalogue")) {
            std::istringstream in(line);
            std::string kind, id;
            in >> kind >> id;
            if (kind != "folder" && kind != "asset") continue;
            Fields fields;
            for (std::string word; in >> word;)
                if (auto eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
            (kind == "folder" ? out.folders : out.assets)[id] = fields;
        }
        return out;
    }

    const std::filesystem::path& home() const { return home_; }

private:
    static std::map<std::string, std::string> environment(const std::filesystem::path& home, const std::string& settings) {
        std::filesystem::create_directories(home / "config" / "Plumbrook");
        std::ofstream(home / "config" / "Plumbrook" / "cloud.json") << settings;
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"TMPDIR", home.string()}};
    }

    std::filesystem::path home_;
    cloud::test::ChildProcess child;
};

// The user's process in `home`, signed in to the account.
template <class Account>
std::unique_ptr<SharedFolderUser> startUser(Account& account, const std::filesystem::path& home, const std::string& user,
                                            const std::string& displayName) {
    account.enrolDevice(home, user, displayName);
    return std::make_unique<SharedFolderUser>(home, account.settings(user, displayName));
}

// Names the tests of a suite typed over accounts by the account's kind.
struct AccountNames {
    template <class Account>
    static std::string GetName(int) {
        return Account::name;
    }
};

inline std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace vt::test
