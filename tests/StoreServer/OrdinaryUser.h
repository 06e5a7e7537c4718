// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user an abuse must not disturb: a device of his own, on a connection of its own, saving a
// photo record at a time, as the sync engine does. The abuse tests check that his saves go
// through; the store server's benchmark times them, beside each abuse and without it.

#include "ThrowAwayServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace vt::storeserver::test {

class OrdinaryUser {
public:
    OrdinaryUser(ThrowAwayServer& server, const std::string& name)
        : token_(server.addUserWithDevice(name)), stub_(pb::Store::NewStub(server.ownChannel())) {
        EXPECT_TRUE(saveZone(*stub_, token_, zone_.zoneName).ok());
    }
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

    struct Saves {
        int made = 0;
        int failed = 0;
        double medianMs = 0;
    };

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
    // A user's edits reach the store as they are made, not back to back (which would keep the
    // embedded store's write lock from others, a cost of the test rather than of the abuse); and
    // a save at this pace, quiet or not, never finds the server's threads woken and its caches
    // warm by the one just before it.
    static constexpr auto pace = std::chrono::milliseconds(50);
    const cloud::ZoneID zone_{"Harbour"};
    std::string token_;
    std::unique_ptr<pb::Store::Stub> stub_;
    int next_ = 0;
};

// Beside the abuse and without it, his saves all went through. (How long they took is the
// benchmark's to judge: on a loaded machine, a time asserted here fails now and then.)
inline void expectSavesWentThrough(const OrdinaryUser::Beside& saves) {
    const auto& [quiet, abused] = saves;
    EXPECT_EQ(quiet.failed, 0) << quiet.failed << " of " << quiet.made << " quiet saves failed";
    EXPECT_GT(abused.made, 0) << "no save was made beside the abuse";
    EXPECT_EQ(abused.failed, 0) << abused.failed << " of " << abused.made << " saves failed beside the abuse";
    if (quiet.medianMs > 0)
        ::testing::Test::RecordProperty("save_latency_ratio", std::to_string(abused.medianMs / quiet.medianMs));
}

}  // namespace vt::storeserver::test
