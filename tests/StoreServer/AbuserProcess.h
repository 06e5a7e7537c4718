// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The abuser helper program (abuser/StoreAbuser.cpp) started against a store server (the tests'
// throw-away one, or the benchmark's): its abuse goes on between go() and pause(), and each
// pause gives its counts.

#include "ChildProcess.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vt::storeserver::test {

// A flood's calls a second, as the test means them: scaled down under a sanitizer, whose server
// takes many times as long for each call, so that the flood stays far past the server's bounds
// without taking the run's time (the build sets the factor).
inline std::string floodRate(double callsPerSecond) { return std::to_string(static_cast<long>(callsPerSecond * VT_FLOOD_SCALE)); }

class AbuserProcess {
public:
    using Counts = std::map<std::string, double>;

    // `mode` and its arguments as the helper takes them ("calls TOKEN RATE CONNECTIONS", ...);
    // it connects to `target` (what relays to the server), or to the server itself. `Server`
    // gives its address() and the authorityFile() its certificate is signed by.
    template <class Server>
    AbuserProcess(const Server& server, const std::vector<std::string>& mode, const std::string& target = {})
        : process_(arguments(target.empty() ? server.address() : target, server.authorityFile(), mode), {}) {}
    ~AbuserProcess() {
        if (going_) pause();
    }

    // Starts the abuse; false when the helper did not.
    bool go() {
        process_.writeLine("go");
        going_ = process_.readLine() == "going";
        return going_;
    }
    // Stops it: its counts since go(), added to the totals.
    Counts pause() {
        process_.writeLine("pause");
        going_ = false;
        std::istringstream words(process_.readLine());
        std::string first;
        words >> first;
        Counts counts;
        if (first != "paused") return counts;
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            if (eq == std::string::npos) continue;
            counts[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
            totals_[word.substr(0, eq)] += counts[word.substr(0, eq)];
        }
        ++rounds_;
        return counts;
    }
    // Each count summed over every pause so far.
    const Counts& totals() const { return totals_; }
    int rounds() const { return rounds_; }

private:
    static std::vector<std::string> arguments(const std::string& address, const std::filesystem::path& authorityFile,
                                              const std::vector<std::string>& mode) {
        std::vector<std::string> all{VT_STORE_ABUSER, address, authorityFile.string()};
        all.insert(all.end(), mode.begin(), mode.end());
        return all;
    }

    cloud::test::ChildProcess process_;
    bool going_ = false;
    Counts totals_;
    int rounds_ = 0;
};

}  // namespace vt::storeserver::test
