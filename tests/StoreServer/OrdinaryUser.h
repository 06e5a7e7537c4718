// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user an abuse test must not disturb: a device of his own, on a connection of its own,
// saving a photo record at a time, as the sync engine does.

#include "ThrowAwayServer.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vt::storeserver::test {

class OrdinaryUser {
public:
    OrdinaryUser(ThrowAwayServer& server, const std::string& name)
        : token_(server.addUserWithDevice(name)), stub_(pb::Store::NewStub(server.ownChannel())) {
        EXPECT_TRUE(saveZone(*stub_, token_, zone_.zoneName).ok());
    }
    ~OrdinaryUser() { stopSaving(); }

    const std::string& token() const { return token_; }
    pb::Store::Stub& stub() { return *stub_; }

    // One save of a new record; its time in milliseconds, or a negative number when it failed.
    double save() {
        using namespace cloud;
        Record record("Photo", RecordID("p" + std::to_string(next_++), zone_));
        record.set("title", std::string("Harbour at dusk"));
        record.set("rating", std::int64_t(4));
        storeprotocol::ModifyCall call{DatabaseScope::privateScope, {}};
        call.request.recordsToSave = {record};
        pb::ModifyRecordsRequest request;
        if (!storeprotocol::toMessage(call, &request)) return -1;
        grpc::ClientContext ctx;
        signIn(ctx, token_);
        pb::ModifyRecordsReply reply;
        const auto start = std::chrono::steady_clock::now();
        grpc::Status status = stub_->ModifyRecords(&ctx, request, &reply);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return status.ok() && !reply.failed() && reply.save_results_size() == 1 && !reply.save_results(0).failed() ? ms : -1;
    }

    // The median time of `count` saves made now at his pace (-1 when one failed): as his saves
    // beside an abuse are made, so that a save never finds the server's threads woken and its
    // caches warm by the one just before it when quiet and not beside the abuse.
    double medianOfSaves(int count) {
        std::vector<double> times;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const double ms = save();
            if (ms < 0) return -1;
            times.push_back(ms);
            next += pace;
            std::this_thread::sleep_until(next);
        }
        return median(times);
    }

    // Saves on a thread of his own until stopSaving, at his pace: a user's edits reach the store
    // as they are made, not back to back (which would keep the embedded store's write lock from
    // others, a cost of this test rather than of the abuse).
    void startSaving() {
        saving_ = true;
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (saving_) {
                const double ms = save();
                if (ms < 0) ++failures_;
                else times_.push_back(ms);
                ++made_;
                next += pace;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // How many saves the thread has made so far.
    int savesMade() const { return made_; }
    struct Saves {
        int made = 0;
        int failed = 0;
        double medianMs = 0;
    };
    Saves stopSaving() {
        if (!thread_.joinable()) return {};
        saving_ = false;
        thread_.join();
        return {static_cast<int>(times_.size()) + failures_, failures_, median(times_)};
    }

    // His saves with the abuse going (from `start` until `stop`) and without it, in turn: `rounds`
    // rounds of `each` saves at his pace, so that whatever else the machine does meanwhile weighs
    // on both alike.
    struct Beside {
        Saves quiet;
        Saves abused;
    };
    template <class Start, class Stop>
    Beside besideAndWithout(int rounds, int each, Start start, Stop stop) {
        std::vector<double> quiet, abused;
        int failedQuiet = 0, failedAbused = 0;
        auto saveRound = [&](std::vector<double>& times, int& failed) {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < each; ++i) {
                const double ms = save();
                if (ms < 0) ++failed;
                else times.push_back(ms);
                next += pace;
                std::this_thread::sleep_until(next);
            }
        };
        (void)save();  // his first save opens his storage on the server; no later one does
        for (int r = 0; r < rounds; ++r) {
            saveRound(quiet, failedQuiet);
            start();
            saveRound(abused, failedAbused);
            stop();
        }
        auto saves = [](const std::vector<double>& times, int failed) {
            return Saves{static_cast<int>(times.size()) + failed, failed, median(times)};
        };
        return {saves(quiet, failedQuiet), saves(abused, failedAbused)};
    }

    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

private:
    static constexpr auto pace = std::chrono::milliseconds(50);
    const cloud::ZoneID zone_{"Harbour"};
    std::string token_;
    std::unique_ptr<pb::Store::Stub> stub_;
    int next_ = 0;
    std::atomic<bool> saving_{false};
    std::thread thread_;
    std::vector<double> times_;
    int failures_ = 0;
    std::atomic<int> made_{0};
};

// What a test holds his saves' time beside the abuse to: within twice his quiet one (both made
// at his pace, in the same test), or only kept with the test's result where the abuse's own
// sending, in this process, takes the machine from both (the benchmarks time those).
enum class SaveTime { withinTwiceQuiet, recorded };

// Beside the abuse, his saves all went through, in the time the test holds them to.
inline void expectUndisturbed(const OrdinaryUser::Saves& during, double quietMs, SaveTime held = SaveTime::withinTwiceQuiet) {
    EXPECT_GT(quietMs, 0) << "a quiet save failed";
    EXPECT_GT(during.made, 0) << "no save was made beside the abuse";
    EXPECT_EQ(during.failed, 0) << during.failed << " of " << during.made << " saves failed beside the abuse";
    if (quietMs <= 0) return;
    ::testing::Test::RecordProperty("save_latency_ratio", std::to_string(during.medianMs / quietMs));
    if (held == SaveTime::withinTwiceQuiet) {
        EXPECT_LE(during.medianMs, 2 * quietMs) << "quiet " << quietMs << " ms, beside the abuse " << during.medianMs << " ms over "
                                                << during.made << " saves";
    }
}

// His saves beside the abuse and without it, made in turn: all went through, in the time the
// test holds them to.
inline void expectUndisturbed(const OrdinaryUser::Beside& saves, SaveTime held = SaveTime::withinTwiceQuiet) {
    EXPECT_EQ(saves.quiet.failed, 0) << saves.quiet.failed << " of " << saves.quiet.made << " quiet saves failed";
    expectUndisturbed(saves.abused, saves.quiet.failed == 0 ? saves.quiet.medianMs : 0, held);
}

}  // namespace vt::storeserver::test
