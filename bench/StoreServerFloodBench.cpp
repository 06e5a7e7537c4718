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

#include "support/CloudBench.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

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

fs::path scratch() {
    // Never destroyed: the exit handler that removes it runs after static destructors would.
    static const fs::path* folder = [] {
        std::string templ = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        auto* made = new fs::path(::mkdtemp(templ.data()));
        std::atexit([] { std::error_code ec; fs::remove_all(scratch(), ec); });
        return made;
    }();
    return *folder;
}

// The server, its two users and a device token of each; made once for the whole program.
struct Store {
    std::shared_ptr<SQLiteAccountRegistry> registry;
    std::unique_ptr<StoreServer> server;
    std::string authority;
    std::string saver;    // Bob's token
    std::string flooder;  // Alice's
    std::string error;

    Store() {
        auto opened = SQLiteAccountRegistry::open(scratch());
        auto tls = SelfMadeCertificates::ensure(scratch() / "tls", {"localhost", "127.0.0.1"});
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
        auto started = StoreServer::start({config, registry, std::make_shared<EmbeddedStorageProvider>(scratch()), scratch() / "staging"});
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

// Alice's calls, paced to the rate, sent without waiting for their answers (at most a few
// thousand on their way) over a few connections of her own, until it goes.
class Flood {
public:
    explicit Flood(const Store& s) : token_(s.flooder) {
        for (int c = 0; c < connections; ++c) stubs_.push_back(pb::Store::NewStub(s.channel()));
        sender_ = std::thread([this] { send(); });
        receiver_ = std::thread([this] { receive(); });
    }
    ~Flood() {
        stop_ = true;
        sender_.join();
        queue_.Shutdown();
        receiver_.join();
    }
    double callsPerSecond() const { return answered_ / std::chrono::duration<double>(Clock::now() - started_).count(); }
    double refusedShare() const { return answered_ ? double(refused_) / double(answered_) : 0; }

private:
    static constexpr int connections = 4;
    static constexpr long mostOnTheirWay = 4000;

    struct Call {
        grpc::ClientContext ctx;
        pb::AllZonesReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<pb::AllZonesReply>> reader;
    };

    void send() {
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / floodCallsPerSecond));
        started_ = Clock::now();
        auto next = started_;
        pb::ScopeRequest request;
        request.set_scope(pb::SCOPE_PRIVATE);
        for (long i = 0; !stop_; ++i) {
            if (sent_ - answered_ < mostOnTheirWay) {
                auto* call = new Call;
                signIn(call->ctx, token_);
                call->reader = stubs_[static_cast<std::size_t>(i % connections)]->AsyncFetchAllZones(&call->ctx, request, &queue_);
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
    std::atomic<long> sent_{0};
    std::atomic<long> answered_{0};
    std::atomic<long> refused_{0};
    Clock::time_point started_ = Clock::now();
    std::thread sender_;
    std::thread receiver_;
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
void timeSaves(benchmark::State& state, bool flooded) {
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
    std::optional<Flood> flood;
    if (flooded) flood.emplace(s);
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
        state.counters["flood_calls_per_s"] = flood->callsPerSecond();
        state.counters["flood_refused"] = flood->refusedShare();
        if (quietMedian > 0) state.counters["ratio_to_quiet"] = middle / quietMedian;
    }
}

void BM_AnotherUsersSave_Quiet(benchmark::State& state) { timeSaves(state, false); }
void BM_AnotherUsersSave_BesideAFlood(benchmark::State& state) { timeSaves(state, true); }

BENCHMARK(BM_AnotherUsersSave_Quiet)->Unit(benchmark::kMillisecond)->Iterations(saves)->UseRealTime();
BENCHMARK(BM_AnotherUsersSave_BesideAFlood)->Unit(benchmark::kMillisecond)->Iterations(saves)->UseRealTime();

}  // namespace
