// SPDX-License-Identifier: GPL-3.0-or-later
// One user's save through the store server, alone and while another user floods the server
// with 10,000 calls a second (most of which his bucket refuses): the medians of the save's
// latency and their ratio (the goal is at most 2). The server runs in this process on
// 127.0.0.1 with TLS, over the embedded storage in a scratch folder.
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreProtocol/store_service.grpc.pb.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "Platform/Files/FileUtil.h"

#include "support/BenchFiles.h"
#include "support/CloudBench.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pb = vantrel::store::v1;
namespace sp = vt::storeprotocol;
using namespace vt;
using namespace vt::storeserver;
using Clock = std::chrono::steady_clock;

constexpr double floodCallsPerSecond = 10000;
constexpr int floodThreads = 4;
constexpr int saves = 400;

// The server, its two users and a device token of each; made once for the whole program.
struct Store {
    std::shared_ptr<SQLiteAccountRegistry> registry;
    std::unique_ptr<StoreServer> server;
    std::string authority;
    std::string saver;    // Bob's token
    std::string flooder;  // Alice's
    std::string error;

    Store() {
        auto opened = SQLiteAccountRegistry::open(vt::bench::scratchDir());
        auto tls = SelfMadeCertificates::ensure(vt::bench::scratchDir() / "tls", {"localhost", "127.0.0.1"});
        if (!opened || !tls) {
            error = "cannot set up the store";
            return;
        }
        registry = std::move(*opened);
        authority = *platform::readFile(tls->authority);
        ServerConfiguration config;
        config.listen = {"127.0.0.1:0"};
        config.certificate = tls->certificate;
        config.key = tls->key;
        auto started = StoreServer::start({config, registry, std::make_shared<EmbeddedStorageProvider>(vt::bench::scratchDir()), vt::bench::scratchDir() / "staging"});
        if (!started) {
            error = started.error().message;
            return;
        }
        server = std::move(*started);
        saver = device("bob");
        flooder = device("alice");
    }

    std::shared_ptr<grpc::Channel> channel() const {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = authority;
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a connection of its own
        return grpc::CreateCustomChannel(server->addresses().front(), grpc::SslCredentials(ssl), arguments);
    }

    std::string device(const std::string& user) {
        (void)registry->addUser({user, user + "@example.com", "", user});
        const std::string code = Secrets::newEnrolmentCode();
        (void)registry->addEnrolmentCode(user, Secrets::hashed(Secrets::normalizedEnrolmentCode(code)),
                                         std::chrono::system_clock::now() + std::chrono::hours(1));
        grpc::ClientContext ctx;
        pb::EnrolRequest request;
        request.set_code(code);
        pb::EnrolReply reply;
        pb::Store::NewStub(channel())->Enrol(&ctx, request, &reply);
        return reply.device_token();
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

// Alice's calls, paced to the rate, sent without waiting for their answers (at most a second's
// worth on their way) over connections of her own: what the flooding process runs.
class Flood {
public:
    Flood(const std::string& address, const std::string& authority, std::string token, int connections)
        : token_(std::move(token)) {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = authority;
        for (int c = 0; c < connections; ++c) {
            grpc::ChannelArguments arguments;
            arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a connection of its own
            stubs_.push_back(pb::Store::NewStub(grpc::CreateCustomChannel(address, grpc::SslCredentials(ssl), arguments)));
        }
        started_ = Clock::now();
        for (int t = 0; t < senders; ++t) senders_.emplace_back([this, t] { send(t); });
        receiver_ = std::thread([this] { receive(); });
    }
    ~Flood() {
        stop_ = true;
        for (auto& sender : senders_) sender.join();
        queue_.Shutdown();
        receiver_.join();
    }
    bool answered() const { return answered_ > 0; }
    // The calls she made a second (those beyond a second's worth on their way wait for their
    // turn in her own client), those the server answered a second, and the share it refused.
    std::string counts() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        return std::to_string(offered_ / seconds) + " " + std::to_string(answered_ / seconds) + " " +
               std::to_string(answered_ ? double(refused_) / double(answered_) : 0);
    }

private:
    // Threads that send, each its share of the rate (one cannot make 10,000 calls a second).
    static constexpr int senders = 4;
    // A second's worth of the rate: more would only grow her own client's queue.
    static constexpr long mostOnTheirWay = static_cast<long>(floodCallsPerSecond);

    struct Call {
        grpc::ClientContext ctx;
        pb::AllZonesReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<pb::AllZonesReply>> reader;
    };

    void send(int sender) {
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(senders / floodCallsPerSecond));
        auto next = started_;
        pb::ScopeRequest request;
        request.set_scope(pb::SCOPE_PRIVATE);
        for (long i = 0; !stop_; ++i) {
            ++offered_;
            if (sent_ - answered_ < mostOnTheirWay) {
                auto* call = new Call;
                signIn(call->ctx, token_);
                auto& stub = stubs_[static_cast<std::size_t>(i * senders + sender) % stubs_.size()];
                call->reader = stub->AsyncFetchAllZones(&call->ctx, request, &queue_);
                call->reader->Finish(&call->reply, &call->status, call);
                ++sent_;
            }
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    void receive() {
        void* tag = nullptr;
        bool ok = false;
        while (queue_.Next(&tag, &ok)) {
            auto* call = static_cast<Call*>(tag);
            if (call->status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) ++refused_;
            ++answered_;
            delete call;
        }
    }

    const std::string token_;
    std::vector<std::unique_ptr<pb::Store::Stub>> stubs_;
    grpc::CompletionQueue queue_;
    std::atomic<bool> stop_{false};
    std::atomic<long> offered_{0};
    std::atomic<long> sent_{0};
    std::atomic<long> answered_{0};
    std::atomic<long> refused_{0};
    Clock::time_point started_;
    std::vector<std::thread> senders_;
    std::thread receiver_;
};

// The flood in a process of its own (as another machine's would be, it has CPUs and gRPC's
// threads of its own): this program again, told so by its arguments. It floods until its
// standard input closes, then prints its counts.
class FloodProcess {
public:
    FloodProcess(const Store& s, int connections) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
        const std::string authority = (vt::bench::scratchDir() / "tls" / "ca.pem").string();
        const std::string count = std::to_string(connections);
        std::vector<std::string> arguments{"/proc/self/exe", "--flood", s.server->addresses().front(), authority, s.flooder, count};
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

double quietMedian = 0;

// Each iteration is one save of a new photo record by Bob, over a connection he keeps.
// `floodConnections` 0: no flood.
void timeSaves(benchmark::State& state, int floodConnections) {
    const bool flooded = floodConnections > 0;
    Store& s = store();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    auto stub = pb::Store::NewStub(s.channel());
    static int nextRecord = 0;
    {
        grpc::ClientContext ctx;
        signIn(ctx, s.saver);
        pb::ZonesRequest request;
        sp::toMessage(cloud::DatabaseScope::privateScope, {cloud::RecordZone(bench::photoRecord(0).recordID().zoneID)}, &request);
        pb::ZoneResults reply;
        if (!stub->SaveZones(&ctx, request, &reply).ok()) state.SkipWithError("cannot make the zone");
    }
    std::optional<FloodProcess> flood;
    if (flooded) {
        flood.emplace(s, floodConnections);
        if (!flood->flooding()) state.SkipWithError("the flood did not start");
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        sp::ModifyCall call{cloud::DatabaseScope::privateScope, {}};
        call.request.recordsToSave = {bench::photoRecord(nextRecord++)};
        pb::ModifyRecordsRequest request;
        if (!sp::toMessage(call, &request)) state.SkipWithError("cannot make the request");
        grpc::ClientContext ctx;
        signIn(ctx, s.saver);
        pb::ModifyRecordsReply reply;
        const auto start = Clock::now();
        grpc::Status status = stub->ModifyRecords(&ctx, request, &reply);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!status.ok() || reply.failed()) state.SkipWithError("a save failed");
    }
    const double middle = median(latencies);
    state.counters["median_ms"] = middle;
    state.counters["p99_ms"] = percentile99(latencies);
    if (!flooded) quietMedian = middle;
    if (flood) {
        const auto counts = flood->finish();
        state.counters["flood_made_per_s"] = counts[0];
        state.counters["flood_answered_per_s"] = counts[1];
        state.counters["flood_refused"] = counts[2];
        if (quietMedian > 0) state.counters["ratio_to_quiet"] = middle / quietMedian;
    }
}

void BM_AnotherUsersSave_Quiet(benchmark::State& state) { timeSaves(state, 0); }
// The argument: how many connections the flood comes over (each is held back on its own when
// its device is over its rate; 32 is as many as one address may open).
void BM_AnotherUsersSave_BesideAFlood(benchmark::State& state) { timeSaves(state, static_cast<int>(state.range(0))); }

BENCHMARK(BM_AnotherUsersSave_Quiet)->Unit(benchmark::kMillisecond)->Iterations(saves)->UseRealTime();
BENCHMARK(BM_AnotherUsersSave_BesideAFlood)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(saves)->UseRealTime();

}  // namespace

// The flooding process: --flood ADDRESS AUTHORITY-FILE TOKEN CONNECTIONS.
int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--flood") {
        Flood flood(argv[2], *platform::readFile(argv[3]), argv[4], std::atoi(argv[5]));
        // Flooding once the server answers her (refusing, mostly).
        while (!flood.answered()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("flooding\n");
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        std::printf("%s\n", flood.counts().c_str());
        std::fflush(stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
