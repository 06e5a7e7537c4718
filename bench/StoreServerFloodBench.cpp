// SPDX-License-Identifier: GPL-3.0-or-later
// Users saving through the store server, one at a time and 50 at once, quiet and while another
// user floods the server with 10,000 calls a second (most of which his bucket refuses) from a
// process of his own: the median and p99 of the savers' latency, and their ratio to the quiet
// run's (the goal is at most 2). Then one user saving at his pace beside each abuse the abuse
// tests bound (the abuser program's, in a process of its own) and without it, in turn: his
// median save beside it and quiet, and their ratio (the goal is at most 2 for each). The servers
// run in this process on 127.0.0.1 with TLS, over the embedded storage in a scratch folder.
#include "AbuserProcess.h"
#include "LoopbackConnections.h"
#include "OrdinaryUser.h"
#include "ThrowAwayServer.h"

#include "StoreProtocol/ProtocolConversions.h"
#include "StoreProtocol/store_service.grpc.pb.h"

#include "support/BenchFiles.h"
#include "support/BenchStoreServer.h"
#include "support/CloudBench.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace pb = vantrel::store::v1;
namespace sp = vt::storeprotocol;
using namespace vt;
using Clock = std::chrono::steady_clock;

constexpr double floodCallsPerSecond = 10000;
constexpr int saves = 400;  // by one saver alone; 50 make a tenth as many each
constexpr int mostSavers = 50;

// The served limits, but for connections from one address: the savers, each on a connection of
// his own, stand for users on as many machines.
storeserver::ServerLimits limits() {
    storeserver::ServerLimits served;
    served.connections_per_address = 1000;
    // Each saver's device signs in for the first time from that one address too.
    served.new_sign_in_burst_per_address = 1000;
    return served;
}

// The server, the flooder's token and the savers' (made once for the whole program).
struct Store {
    bench::BenchStoreServer server{bench::scratchDir() / "store", limits()};
    std::string flooder;
    std::vector<std::string> savers;

    Store() {
        if (!server.failure().empty()) return;
        flooder = server.newDevice("mallory");
        for (int i = 0; i < mostSavers; ++i) savers.push_back(server.newDevice("user" + std::to_string(i)));
    }
    // A connection of its own, as each user's device has.
    std::unique_ptr<pb::Store::Stub> stub() const {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = server.authority();
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        return pb::Store::NewStub(grpc::CreateCustomChannel(server.address(), grpc::SslCredentials(ssl), arguments));
    }
};

Store& store() {
    static Store* shared = new Store();
    return *shared;
}

using storeserver::test::signIn;

// The flood comes from the abuser program, in a process of its own (as another machine's would
// be, it has CPUs and gRPC's threads of its own).
std::vector<std::string> floodOf(const Store& s, int connections) {
    return {"calls", s.flooder, std::to_string(static_cast<long>(floodCallsPerSecond)), std::to_string(connections)};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * p))];
}

// The quiet run's median and p99 for each number of savers, for the flooded runs' ratios.
std::map<int, std::pair<double, double>> quiet;

// One iteration: each of `savers` users saves new photo records one after another, all at once,
// each over a connection of his own. `floodConnections` 0: no flood.
void timeSaves(benchmark::State& state, int savers, int floodConnections) {
    Store& s = store();
    if (!s.server.failure().empty() || s.flooder.empty() || std::count(s.savers.begin(), s.savers.end(), "") > 0) {
        state.SkipWithError("cannot set up the store server");
        return;
    }
    std::vector<std::unique_ptr<pb::Store::Stub>> stubs;
    for (int u = 0; u < savers; ++u) {
        stubs.push_back(s.stub());
        grpc::ClientContext ctx;
        signIn(ctx, s.savers[static_cast<std::size_t>(u)]);
        pb::ZonesRequest request;
        sp::toMessage(cloud::DatabaseScope::privateScope, {cloud::RecordZone(bench::photoRecord(0).recordID().zoneID)}, &request);
        pb::ZoneResults reply;
        if (!stubs.back()->SaveZones(&ctx, request, &reply).ok()) state.SkipWithError("cannot make the zone");
    }
    std::optional<storeserver::test::AbuserProcess> flood;
    if (floodConnections > 0) {
        flood.emplace(s.server, floodOf(s, floodConnections));
        if (!flood->go()) state.SkipWithError("the flood did not start");
    }
    const int savesEach = savers == 1 ? saves : saves / 10;
    // Each saver keeps to half his user's call rate: one saver alone, back to back, saves faster
    // than any user may, and his own refusals would be taken for the flood's doing.
    const std::chrono::duration<double> saveInterval{2.0 / limits().calls_per_second_per_user};
    static std::atomic<int> nextRecord{0};
    std::vector<double> latencies;
    std::mutex mutex;
    std::atomic<bool> failed{false};
    // The first failure's cause, for the row's error.
    std::string firstFailure;
    const auto fail = [&](const std::string& why) {
        std::lock_guard lock(mutex);
        if (firstFailure.empty()) firstFailure = why;
        failed = true;
    };
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int u = 0; u < savers; ++u)
            threads.emplace_back([&, u] {
                std::vector<double> mine;
                const auto begun = Clock::now();
                for (int i = 0; i < savesEach; ++i) {
                    std::this_thread::sleep_until(begun + std::chrono::duration_cast<Clock::duration>(saveInterval * i));
                    sp::ModifyCall call{cloud::DatabaseScope::privateScope, {}};
                    call.request.recordsToSave = {bench::photoRecord(nextRecord++)};
                    pb::ModifyRecordsRequest request;
                    if (!sp::toMessage(call, &request)) fail("the save could not be written");
                    grpc::ClientContext ctx;
                    signIn(ctx, s.savers[static_cast<std::size_t>(u)]);
                    pb::ModifyRecordsReply reply;
                    const auto start = Clock::now();
                    grpc::Status status = stubs[static_cast<std::size_t>(u)]->ModifyRecords(&ctx, request, &reply);
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (!status.ok())
                        fail("a save failed: status " + std::to_string(status.error_code()) + " " + status.error_message());
                    else if (reply.failed())
                        fail("a save failed: its record was refused");
                }
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        for (auto& t : threads) t.join();
    }
    if (failed) state.SkipWithError(firstFailure.c_str());
    const double median = percentile(latencies, 0.5);
    const double p99 = percentile(latencies, 0.99);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    if (!flood) quiet[savers] = {median, p99};
    if (flood) {
        auto counts = flood->pause();
        const double seconds = counts["seconds"] > 0 ? counts["seconds"] : 1;
        state.counters["flood_made_per_s"] = counts["made"] / seconds;
        state.counters["flood_answered_per_s"] = counts["answered"] / seconds;
        state.counters["flood_refused"] = counts["answered"] > 0 ? counts["refused"] / counts["answered"] : 0;
        if (auto q = quiet.find(savers); q != quiet.end() && q->second.first > 0) {
            state.counters["median_to_quiet"] = median / q->second.first;
            state.counters["p99_to_quiet"] = p99 / q->second.second;
        }
    }
}

// Arguments: savers, and the connections the flood comes over (0: none; each is held back on
// its own when its device is over its rate; 32 is as many as one address may open).
void BM_SavesThroughTheServer(benchmark::State& state) {
    timeSaves(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

BENCHMARK(BM_SavesThroughTheServer)
    ->ArgNames({"savers", "flood_connections"})
    ->Args({1, 0})->Args({1, 4})->Args({1, 32})
    ->Args({mostSavers, 0})->Args({mostSavers, 32})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// What the abuser program does beside the saver, and the limits the server serves with
// meanwhile: the abuse tests' set-ups. (The abuses a test sets up in its own process, with code
// of its own, stay with the tests: unread change streams, a thousand open streams, an upload
// that never ends, guesses relayed from another address.)
struct Abuse {
    storeserver::ServerLimits limits;
    // The abuser's mode and arguments, given a device token of its own.
    std::function<std::vector<std::string>(const std::string& token)> mode;
};

// In turn: a fair save, a save over the largest message, and an upload's chunk over it.
Abuse oversizedMessages() {
    const storeserver::ServerLimits served;
    const auto largest = std::to_string(static_cast<std::size_t>(served.message_bytes));
    return {served, [largest](const std::string& token) { return std::vector<std::string>{"oversized", token, largest}; }};
}

// Saves that announce 2 GB, each offering up to 128 MB as fast as the server takes them.
Abuse announcedMessages() {
    return {{}, [](const std::string& token) {
                return std::vector<std::string>{"announced", token, std::to_string(2L << 30), std::to_string(128L << 20)};
            }};
}

Abuse tenThousandCalls() {
    return {{}, [](const std::string& token) { return std::vector<std::string>{"calls", token, "10000", "4"}; }};
}

Abuse tenThousandGuessedTokens() {
    return {{}, [](const std::string&) { return std::vector<std::string>{"guesses", "10000", "4"}; }};
}

// 3,000 connections from 100 addresses that never start TLS, each closed at the sign-in time.
Abuse silentConnections() {
    storeserver::ServerLimits limits;
    limits.sign_in_seconds = 2;
    limits.handshake_seconds = 600;
    return {limits, [](const std::string&) { return std::vector<std::string>{"silent", "3000", "100"}; }};
}

// One connection of a device far over its calls a second, which the server stops reading.
Abuse deviceOverItsRate() {
    storeserver::ServerLimits limits;
    limits.streams_per_connection = 4;
    limits.calls_per_second_per_user = 20;
    limits.call_burst_per_user = 20;
    return {limits, [](const std::string& token) { return std::vector<std::string>{"calls", token, "10000", "1"}; }};
}

// Rounds of his saves beside the abuse and without it, each of a dozen at his pace.
constexpr int abuseRounds = 5;
constexpr int savesEachRound = 12;

// One iteration: the saver's rounds on a new server (of the abuse's limits), beside the abuse
// and without it. Its time is his median save beside the abuse.
void BM_SaveBesideAnAbuse(benchmark::State& state, Abuse (*abuseOf)()) {
    namespace st = storeserver::test;
    const Abuse abuse = abuseOf();
    // The server, in this process, holds a descriptor for each connection of the abuse.
    st::allowOpenFiles(8192);
    // The server's and the users' set-up report their failures as the tests' checks do.
    const auto& checks = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
    const int failedBefore = checks.total_part_count();
    st::ThrowAwayServer server(abuse.limits);
    const std::string token = server.addUserWithDevice("alice");
    st::OrdinaryUser bob(server, "bob");
    st::AbuserProcess abuser(server, abuse.mode(token));
    if (checks.total_part_count() > failedBefore) {
        state.SkipWithError("cannot set up the store server");
        return;
    }
    for (auto _ : state) {
        bool going = true;
        const auto saves = bob.besideAndWithout(abuseRounds, savesEachRound, [&] { going = abuser.go() && going; },
                                                [&] { abuser.pause(); });
        if (!going) {
            state.SkipWithError("the abuse did not start");
            break;
        }
        if (saves.quiet.failed > 0 || saves.abused.failed > 0 || saves.quiet.medianMs <= 0) {
            state.SkipWithError("a save failed");
            break;
        }
        state.SetIterationTime(saves.abused.medianMs / 1000);
        state.counters["quiet_median_ms"] = saves.quiet.medianMs;
        state.counters["median_ms"] = saves.abused.medianMs;
        state.counters["median_to_quiet"] = saves.abused.medianMs / saves.quiet.medianMs;
    }
}

#define VT_ABUSE_BENCHMARK(abuse)                                                                                  \
    BENCHMARK_CAPTURE(BM_SaveBesideAnAbuse, abuse, abuse)                                                          \
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()

VT_ABUSE_BENCHMARK(oversizedMessages);
VT_ABUSE_BENCHMARK(announcedMessages);
VT_ABUSE_BENCHMARK(tenThousandCalls);
VT_ABUSE_BENCHMARK(tenThousandGuessedTokens);
VT_ABUSE_BENCHMARK(silentConnections);
VT_ABUSE_BENCHMARK(deviceOverItsRate);

}  // namespace
