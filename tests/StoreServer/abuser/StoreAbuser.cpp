// SPDX-License-Identifier: GPL-3.0-or-later
// An abuser of the store server in a process of its own, as another machine's would be: its
// sending takes no thread or CPU time from the test's process, where the server and the user it
// must not disturb run. Driven by the tests over its standard input and output:
//   vt_store_abuser ADDRESS AUTHORITY-FILE MODE ARGUMENTS...
//     calls TOKEN RATE CONNECTIONS   the device's calls, RATE a second (not waiting for answers)
//     guesses RATE CONNECTIONS       calls each with a new guessed token, RATE a second
//     silent COUNT ADDRESSES         COUNT TCP connections from 127.0.1.1 up (ADDRESSES of them)
//                                    that never send a byte
//     oversized TOKEN LARGEST        a fair save, a save over the largest message (LARGEST bytes)
//                                    and an upload chunk over it, one after another
//     announced TOKEN BYTES UPTO     a save whose message prefix announces BYTES, followed by as
//                                    many as the server lets through, up to UPTO: one each go,
//                                    on one connection while it lasts
// "go" starts the abuse and is answered "going" once the server has answered some of it;
// "pause" stops it and is answered "paused" and its counts as "name=value" words, once nothing
// of it is left on its way (silent connections: once the server has closed them all). It ends
// at the end of its input.
#include "CallFlood.h"
#include "LoopbackConnections.h"
#include "abuser/RawHttp2Client.h"

#include "Platform/Files/FileUtil.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreServer/Accounts/Secrets.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

namespace pb = vantrel::store::v1;
using vt::storeserver::test::CallFlood;
using vt::storeserver::test::RawHttp2Client;
using Clock = std::chrono::steady_clock;

struct Target {
    std::string address;
    std::string authority;
};

std::string word(const char* name, double value) {
    std::ostringstream text;
    text << ' ' << name << '=' << value;
    return text.str();
}

// One kind of abuse, started and stopped by the test.
class Abuse {
public:
    virtual ~Abuse() = default;
    // Returns once the server has answered (or taken in) some of it.
    virtual void start() = 0;
    // Returns its counts once it is over.
    virtual std::string stop() = 0;
};

class Flood final : public Abuse {
public:
    Flood(Target target, CallFlood::Tokens tokens, double rate, int connections)
        : target_(std::move(target)), tokens_(std::move(tokens)), rate_(rate), connections_(connections) {}

    void start() override {
        flood_ = std::make_unique<CallFlood>(target_.address, target_.authority, tokens_, rate_, connections_);
        while (flood_->answered() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string stop() override {
        flood_->stop();
        const std::string retry = flood_->retryAfter();
        std::string counts = word("made", double(flood_->made())) + word("answered", double(flood_->answered())) +
                             word("admitted", double(flood_->admitted())) + word("refused", double(flood_->refused())) +
                             word("unauthenticated", double(flood_->notSignedIn())) + word("seconds", flood_->seconds()) +
                             word("retry_after", retry.empty() ? 0.0 : std::stod(retry));
        flood_.reset();
        return counts;
    }

private:
    const Target target_;
    const CallFlood::Tokens tokens_;
    const double rate_;
    const int connections_;
    std::unique_ptr<CallFlood> flood_;
};

class SilentConnections final : public Abuse {
public:
    SilentConnections(const Target& target, int count, int addresses)
        : port_(std::stoi(target.address.substr(target.address.rfind(':') + 1))), count_(count), addresses_(addresses) {
        vt::storeserver::test::allowOpenFiles(static_cast<rlim_t>(count) + 100);
    }
    ~SilentConnections() override { closeAll(); }

    // They come while the test's user saves: the first is made before this returns.
    void start() override {
        made_ = 0;
        started_ = Clock::now();
        connect(0);
        opener_ = std::thread([this] {
            for (int i = 1; i < count_; ++i) connect(i);
        });
    }
    std::string stop() override {
        opener_.join();
        // The server closes each at its sign-in time; the guard is for a server that never does.
        std::vector<pollfd> open;
        for (int fd : fds_) open.push_back({fd, POLLIN, 0});
        const auto guard = Clock::now() + std::chrono::seconds(60);
        while (!open.empty() && Clock::now() < guard) {
            ::poll(open.data(), open.size(), 1000);
            std::erase_if(open, [](const pollfd& p) { return p.revents != 0; });
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        const std::string counts = word("made", made_) + word("still_open", double(open.size())) + word("seconds", seconds);
        closeAll();
        return counts;
    }

private:
    void connect(int i) {
        const int fd = vt::storeserver::test::connectFrom("127.0.1." + std::to_string(1 + i % addresses_), port_);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        ++made_;
    }
    void closeAll() {
        if (opener_.joinable()) opener_.join();
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }

    const int port_;
    const int count_;
    const int addresses_;
    std::mutex mutex_;
    std::vector<int> fds_;
    double made_ = 0;
    Clock::time_point started_;
    std::thread opener_;
};

class OversizedMessages final : public Abuse {
public:
    OversizedMessages(const Target& target, std::string token, std::size_t largest) : token_(std::move(token)), largest_(largest) {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = target.authority;
        stub_ = pb::Store::NewStub(grpc::CreateChannel(target.address, grpc::SslCredentials(ssl)));
        // Her zone, made before anything is timed.
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::ZonesRequest request;
        vt::storeprotocol::toMessage(vt::cloud::DatabaseScope::privateScope, {vt::cloud::RecordZone(vt::cloud::ZoneID("Z"))}, &request);
        pb::ZoneResults reply;
        zoneMade_ = stub_->SaveZones(&ctx, request, &reply).ok();
    }
    ~OversizedMessages() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void start() override {
        stopping_ = false;
        fair_ = refusedSaves_ = refusedChunks_ = unexpected_ = 0;
        if (!zoneMade_) ++unexpected_;
        // The first save over the bound is refused before this returns.
        round();
        thread_ = std::thread([this] {
            while (!stopping_) round();
        });
    }
    std::string stop() override {
        stopping_ = true;
        thread_.join();
        return word("fair", fair_) + word("refused_saves", refusedSaves_) + word("refused_chunks", refusedChunks_) +
               word("unexpected", unexpected_);
    }

private:
    void signIn(grpc::ClientContext& ctx) {
        ctx.AddMetadata("authorization", "Bearer " + token_);
        ctx.AddMetadata("vantrel-environment", "development");
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    }
    grpc::Status modify(std::size_t bytes) {
        vt::cloud::Record record("Photo", vt::cloud::RecordID("big", vt::cloud::ZoneID("Z")));
        record.set("data", vt::Bytes(bytes, 7));
        vt::storeprotocol::ModifyCall call{vt::cloud::DatabaseScope::privateScope, {}};
        call.request.recordsToSave = {record};
        pb::ModifyRecordsRequest request;
        if (!vt::storeprotocol::toMessage(call, &request)) return grpc::Status(grpc::StatusCode::INTERNAL, "not sent");
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::ModifyRecordsReply reply;
        return stub_->ModifyRecords(&ctx, request, &reply);
    }
    // An upload's chunk is a message too.
    grpc::Status uploadChunk(std::size_t bytes) {
        grpc::ClientContext ctx;
        signIn(ctx);
        auto stream = stub_->UploadAsset(&ctx);
        pb::UploadMessage start;
        start.mutable_start()->set_content_hash(std::string(64, 'a'));
        start.mutable_start()->set_size(2 * bytes);
        pb::UploadAck ack;
        if (!stream->Write(start) || !stream->Read(&ack)) return stream->Finish();
        pb::UploadMessage chunk;
        chunk.set_chunk(std::string(bytes, 'c'));
        if (stream->Write(chunk) && stream->Read(&ack)) stream->WritesDone();
        return stream->Finish();
    }
    void round() {
        // The fair save only shows that her calls within the bound are still served: a small
        // one, so that what Bob meets is the oversized ones, not her fair share of the store's
        // one writer.
        if (modify(64 * 1024).ok()) ++fair_;
        else ++unexpected_;
        if (modify(largest_ + largest_ / 8).error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) ++refusedSaves_;
        else ++unexpected_;
        if (uploadChunk(largest_ + largest_ / 8).error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) ++refusedChunks_;
        else ++unexpected_;
    }

    const std::string token_;
    const std::size_t largest_;
    std::unique_ptr<pb::Store::Stub> stub_;
    bool zoneMade_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    double fair_ = 0, refusedSaves_ = 0, refusedChunks_ = 0, unexpected_ = 0;
};

class AnnouncedMessage final : public Abuse {
public:
    AnnouncedMessage(Target target, std::string token, std::uint64_t announced, std::uint64_t upTo)
        : target_(std::move(target)), token_(std::move(token)), announced_(announced), upTo_(upTo) {}
    ~AnnouncedMessage() override {
        if (thread_.joinable()) thread_.join();
    }

    // Returns once the message's first frame, its prefix in it, is on its way.
    void start() override {
        refused_ = otherResets_ = answered_ = closed_ = stalled_ = sent_ = 0;
        if (!connected_) connected_ = client_.connect(target_.address, target_.authority);
        stream_ = connected_ ? client_.open("/vantrel.store.v1.Store/ModifyRecords",
                                            {{"authorization", "Bearer " + token_}, {"vantrel-environment", "development"}})
                             : 0;
        if (stream_ == 0) {
            connected_ = false;
            ++closed_;
            return;
        }
        std::string first = std::string(1, '\0') + RawHttp2Client::bigEndian32(static_cast<std::uint32_t>(announced_));
        first.resize(frameBytes, 'x');
        send(first);
        thread_ = std::thread([this] { run(); });
    }
    std::string stop() override {
        if (thread_.joinable()) thread_.join();
        return word("refused", refused_) + word("other_resets", otherResets_) + word("answered", answered_) + word("closed", closed_) +
               word("stalled", stalled_) + word("sent_bytes", sent_);
    }

private:
    static constexpr std::size_t frameBytes = 16384;

    void send(const std::string& payload) {
        if (!client_.sendData(stream_, payload)) {
            connected_ = false;
            ++closed_;
        }
        sent_ += double(payload.size());
    }
    // Until the server ends the stream or has taken UPTO bytes of it.
    void run() {
        const std::string filler(frameBytes, 'x');
        RawHttp2Client::Frame frame;
        while (connected_) {
            const bool more = sent_ < double(upTo_);
            const auto read = client_.readFrame(frame, more && client_.room(frameBytes) ? 0 : 5000);
            if (read == RawHttp2Client::Read::ended) {
                connected_ = false;
                ++closed_;
                return;
            }
            if (read == RawHttp2Client::Read::frame) {
                if (ended(frame)) return;
                continue;
            }
            if (!more) return;  // all sent, and nothing more from the server for a while
            if (!client_.room(frameBytes)) {
                ++stalled_;
                return;
            }
            send(filler);
        }
    }
    bool ended(const RawHttp2Client::Frame& frame) {
        if (frame.type == RawHttp2Client::goAway) {
            connected_ = false;
            ++closed_;
            return true;
        }
        if (frame.stream != stream_) return false;
        if (frame.type == RawHttp2Client::reset) {
            const std::uint32_t code =
                frame.payload.size() == 4 ? RawHttp2Client::bigEndian32(reinterpret_cast<const unsigned char*>(frame.payload.data())) : 0;
            ++(code == 0xb ? refused_ : otherResets_);  // ENHANCE_YOUR_CALM: RESOURCE_EXHAUSTED to gRPC
            return true;
        }
        if (frame.type == RawHttp2Client::headers && (frame.flags & RawHttp2Client::endStream)) {
            ++answered_;
            return true;
        }
        return false;
    }

    const Target target_;
    const std::string token_;
    const std::uint64_t announced_;
    const std::uint64_t upTo_;
    RawHttp2Client client_;
    bool connected_ = false;
    std::uint32_t stream_ = 0;
    std::thread thread_;
    double refused_ = 0, otherResets_ = 0, answered_ = 0, closed_ = 0, stalled_ = 0, sent_ = 0;
};

std::unique_ptr<Abuse> abuseOf(const Target& target, const std::vector<std::string>& a) {
    const std::string& mode = a.empty() ? std::string() : a[0];
    if (mode == "calls" && a.size() == 4) {
        const std::string token = a[1];
        return std::make_unique<Flood>(target, [token] { return token; }, std::stod(a[2]), std::stoi(a[3]));
    }
    if (mode == "guesses" && a.size() == 3)
        return std::make_unique<Flood>(target, [] { return vt::storeserver::Secrets::randomToken(); }, std::stod(a[1]), std::stoi(a[2]));
    if (mode == "silent" && a.size() == 3) return std::make_unique<SilentConnections>(target, std::stoi(a[1]), std::stoi(a[2]));
    if (mode == "oversized" && a.size() == 3) return std::make_unique<OversizedMessages>(target, a[1], std::stoul(a[2]));
    if (mode == "announced" && a.size() == 4)
        return std::make_unique<AnnouncedMessage>(target, a[1], std::stoull(a[2]), std::stoull(a[3]));
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // A server that ends a connection must not end this process with it.
    ::signal(SIGPIPE, SIG_IGN);
    if (argc < 4) {
        std::fprintf(stderr, "usage: vt_store_abuser ADDRESS AUTHORITY-FILE MODE ARGUMENTS...\n");
        return 2;
    }
    auto authority = vt::platform::readFile(argv[2]);
    if (!authority) {
        std::fprintf(stderr, "vt_store_abuser: cannot read %s\n", argv[2]);
        return 2;
    }
    auto abuse = abuseOf({argv[1], *authority}, std::vector<std::string>(argv + 3, argv + argc));
    if (!abuse) {
        std::fprintf(stderr, "vt_store_abuser: unknown mode or arguments\n");
        return 2;
    }
    bool going = false;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "go" && !going) {
            abuse->start();
            going = true;
            std::printf("going\n");
        } else if (line == "pause" && going) {
            const std::string counts = abuse->stop();
            going = false;
            std::printf("paused%s\n", counts.c_str());
        } else {
            std::printf("unexpected %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    if (going) abuse->stop();
    return 0;
}
