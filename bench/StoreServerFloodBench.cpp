// SPDX-License-Identifier: GPL-3.0-or-later
// Users saving through the store server, one at a time and 50 at once, quiet and while another
// user floods the server with 10,000 calls a second (most of which his bucket refuses) from a
// process of his own: the median and p99 of the savers' latency, and their ratio to the quiet
// run's (the goal is at most 2). The server runs in this process on 127.0.0.1 with TLS, over
// the embedded storage in a scratch folder.
#include "CallFlood.h"
#include "Platform/Files/FileUtil.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreProtocol/store_service.grpc.pb.h"

#include "support/BenchFiles.h"
#include "support/BenchStoreServer.h"
#include "support/CloudBench.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

void signIn(grpc::ClientContext& ctx, const std::string& token) {
    ctx.AddMetadata("authorization", "Bearer " + token);
    ctx.AddMetadata("vantrel-environment", "development");
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
}

// The flood in a process of its own (as another machine's would be, it has CPUs and gRPC's
// threads of its own): this program again, told so by its arguments. It floods until its
// standard input closes, then prints its counts.
class FloodProcess {
public:
    FloodProcess(const Store& s, int connections) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
        std::vector<std::string> arguments{"/proc/self/exe", "--flood", s.server.address(), s.server.authorityFile().string(),
                                           s.flooder, std::to_string(connections)};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        stop_ = toChild[1];
        out_ = fromChild[0];
        // It says "flooding" once its calls are answered.
        ready_ = readLine() == "flooding";
    }
    ~FloodProcess() {
        if (stop_ >= 0) ::close(stop_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool flooding() const { return ready_; }
    // Ends the flood: calls made and answered a second, and the share refused.
    std::vector<double> finish() {
        ::close(stop_);
        stop_ = -1;
        std::istringstream line(readLine());
        std::vector<double> counts(3, 0.0);
        for (auto& c : counts) line >> c;
        return counts;
    }

private:
    std::string readLine() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    pid_t pid_ = -1;
    int stop_ = -1;
    int out_ = -1;
    bool ready_ = false;
};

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
    std::optional<FloodProcess> flood;
    if (floodConnections > 0) {
        flood.emplace(s, floodConnections);
        if (!flood->flooding()) state.SkipWithError("the flood did not start");
    }
    const int savesEach = savers == 1 ? saves : saves / 10;
    static std::atomic<int> nextRecord{0};
    std::vector<double> latencies;
    std::mutex mutex;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int u = 0; u < savers; ++u)
            threads.emplace_back([&, u] {
                std::vector<double> mine;
                for (int i = 0; i < savesEach; ++i) {
                    sp::ModifyCall call{cloud::DatabaseScope::privateScope, {}};
                    call.request.recordsToSave = {bench::photoRecord(nextRecord++)};
                    pb::ModifyRecordsRequest request;
                    if (!sp::toMessage(call, &request)) failed = true;
                    grpc::ClientContext ctx;
                    signIn(ctx, s.savers[static_cast<std::size_t>(u)]);
                    pb::ModifyRecordsReply reply;
                    const auto start = Clock::now();
                    grpc::Status status = stubs[static_cast<std::size_t>(u)]->ModifyRecords(&ctx, request, &reply);
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (!status.ok() || reply.failed()) failed = true;
                }
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        for (auto& t : threads) t.join();
    }
    if (failed) state.SkipWithError("a save failed");
    const double median = percentile(latencies, 0.5);
    const double p99 = percentile(latencies, 0.99);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    if (!flood) quiet[savers] = {median, p99};
    if (flood) {
        const auto counts = flood->finish();
        state.counters["flood_made_per_s"] = counts[0];
        state.counters["flood_answered_per_s"] = counts[1];
        state.counters["flood_refused"] = counts[2];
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

}  // namespace

// The flooding process: --flood ADDRESS AUTHORITY-FILE TOKEN CONNECTIONS.
int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--flood") {
        const std::string token = argv[4];
        vt::storeserver::test::CallFlood flood(argv[2], *vt::platform::readFile(argv[3]), [token] { return token; },
                                               floodCallsPerSecond, std::atoi(argv[5]));
        // Flooding once the server answers him (refusing, mostly).
        while (flood.answered() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("flooding\n");
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        flood.stop();
        const double seconds = flood.seconds();
        std::printf("%f %f %f\n", double(flood.made()) / seconds, double(flood.answered()) / seconds,
                    flood.answered() ? double(flood.refused()) / double(flood.answered()) : 0.0);
        std::fflush(stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
