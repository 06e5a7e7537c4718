// SPDX-License-Identifier: GPL-3.0-or-later
// A second process on a shared account folder, driven by the cloud tests:
//   see <folder> <user> <zone> <record>   prints "ready", reads a line, then waits at most one
//                                         second for the record to appear; exit 0 when it did
//   batches <folder> <user> <size>        saves atomic batches forever, printing "committed <n>"
#include "Cloud/Embedded/EmbeddedBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace vt::cloud;

namespace {

int see(const std::string& folder, const std::string& user, const std::string& zone, const std::string& name) {
    auto backend = embedded::EmbeddedBackend::open({folder, user, nullptr});
    if (!backend) return 2;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    (*backend)->setRemoteChangeHandler([&] {
        std::lock_guard lock(mutex);
        signalled = true;
        changed.notify_all();
    });
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line)) return 3;
    // Only the change signal wakes the reader, so a save seen here arrived through it. The
    // bound is generous: a slow machine must not fail the test, a lost signal still does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock lock(mutex);
    while (changed.wait_until(lock, deadline, [&] { return signalled; })) {
        signalled = false;
        lock.unlock();
        auto found = (*backend)->fetchRecords(DatabaseScope::privateScope, {RecordID(name, ZoneID(zone))}, std::nullopt);
        if (found[0].result) {
            std::cout << "seen " << *found[0].result->get<std::string>("title") << std::endl;
            return 0;
        }
        lock.lock();
    }
    return 1;
}

int batches(const std::string& folder, const std::string& user, int size) {
    auto backend = embedded::EmbeddedBackend::open({folder, user, nullptr});
    if (!backend) return 2;
    ZoneID zone("Batches");
    (void)(*backend)->saveZones(DatabaseScope::privateScope, {RecordZone{zone}});
    vt::Bytes padding(2048, 0x5a);
    // Generations of earlier, killed writers keep their numbers.
    for (std::int64_t generation = std::int64_t(::getpid()) * 1000000 + 1;; ++generation) {
        ModifyRequest request;
        request.atomically = true;
        for (int i = 0; i < size; ++i) {
            Record r("VTAsset", RecordID("g" + std::to_string(generation) + "-" + std::to_string(i), zone));
            r.set("generation", generation);
            r.set("padding", padding);
            request.recordsToSave.push_back(std::move(r));
        }
        auto result = (*backend)->modifyRecords(DatabaseScope::privateScope, request);
        if (result.error) return 4;
        std::cout << "committed " << generation << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "see" && argc == 6) return see(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "batches" && argc == 5) return batches(argv[2], argv[3], std::stoi(argv[4]));
    std::cerr << "usage: see <folder> <user> <zone> <record> | batches <folder> <user> <size>\n";
    return 64;
}
