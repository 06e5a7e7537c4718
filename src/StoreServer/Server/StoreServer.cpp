// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/StoreServer.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PrivateFiles.h"
#include "StoreServer/Server/FrontDoor.h"
#include "StoreServer/Service/StoreService.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>


namespace vt::storeserver {

namespace {
// gRPC's threads that wait for calls: at least these, and at most these kept when idle.
constexpr int waitingThreadsAtLeast = 8;
constexpr int idleThreadsKept = 256;

int milliseconds(double seconds) { return static_cast<int>(std::min(seconds * 1000.0, 2.0e9)); }

}  // namespace

struct StoreServer::Impl {
    std::unique_ptr<StoreService> service;
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<FrontDoor> frontDoor;
    std::filesystem::path internalSocket;
    std::vector<std::string> addresses;
    std::mutex mutex;
    bool stopped = false;
};

StoreServer::StoreServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StoreServer::~StoreServer() {
    shutdown();
    std::error_code ignored;
    if (!impl_->internalSocket.empty()) std::filesystem::remove(impl_->internalSocket, ignored);
}

Result<std::unique_ptr<StoreServer>> StoreServer::start(Options options) {
    const ServerConfiguration& config = options.configuration;
    const ServerLimits& limits = config.limits;
    if (config.listen.empty()) return Error{EINVAL, "no address to listen on"};
    std::vector<std::string> tcp;
    for (const auto& address : config.listen)
        if (!FrontDoor::isUnixAddress(address)) tcp.push_back(address);

    if (!tcp.empty() && config.certificate.empty()) return Error{EINVAL, tcp.front() + " needs a certificate and key (TLS)"};

    auto impl = std::make_unique<Impl>();
    // Every address is the front door's; the service listens on a socket of its own only it
    // reaches. One per process, so that servers sharing a data folder keep their own.
    if (auto made = platform::PrivateFiles::makeFolder(options.stagingFolder); !made) return made.error();
    impl->internalSocket = options.stagingFolder / ("internal-" + std::to_string(::getpid()) + ".sock");
    auto relayed = std::make_shared<RelayedConnections>();
    FrontDoor::Settings door;
    door.addresses = config.listen;
    door.serviceSocket = impl->internalSocket;
    door.certificate = config.certificate;
    door.key = config.key;
    door.connectionsPerAddress = static_cast<std::size_t>(limits.connections_per_address);
    door.signIn = std::chrono::milliseconds(milliseconds(limits.sign_in_seconds));
    door.handshake = std::chrono::milliseconds(milliseconds(limits.handshake_seconds));
    door.largestMessage = static_cast<std::uint64_t>(limits.message_bytes);
    door.streamsPerConnection = static_cast<std::size_t>(limits.streams_per_connection);
    auto bound = FrontDoor::bind(std::move(door), relayed);
    if (!bound) return bound.error();
    impl->frontDoor = std::move(*bound);

    impl->service = std::make_unique<StoreService>(
        StoreService::Dependencies{options.registry, options.storage, limits, options.stagingFolder, relayed});

    grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + impl->internalSocket.string(), grpc::InsecureServerCredentials());
    builder.RegisterService(impl->service.get());
    // Calls are answered on gRPC's own threads; those kept waiting for calls are reused instead
    // of a thread made and ended for each call of a busy moment (a flood made hundreds a second).
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, waitingThreadsAtLeast);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, idleThreadsKept);
    builder.SetMaxReceiveMessageSize(static_cast<int>(std::min(limits.message_bytes, 2.0e9)));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, static_cast<int>(limits.streams_per_connection));
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, milliseconds(limits.handshake_seconds));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, milliseconds(limits.connection_idle_seconds));
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, milliseconds(limits.keepalive_seconds));
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, milliseconds(limits.keepalive_timeout_seconds));
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, milliseconds(limits.min_ping_interval_seconds));
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, static_cast<int>(limits.ping_strikes));

    // The internal socket is for the server's user alone (inside its own 0700 folder too).
    mode_t previous = ::umask(077);
    impl->server = builder.BuildAndStart();
    ::umask(previous);
    if (!impl->server) return Error{EADDRINUSE, "cannot listen on the configured addresses"};
    ::chmod(impl->internalSocket.c_str(), 0600);
    impl->addresses = impl->frontDoor->addresses();
    impl->frontDoor->start();
    return std::unique_ptr<StoreServer>(new StoreServer(std::move(impl)));
}

const std::vector<std::string>& StoreServer::addresses() const { return impl_->addresses; }

void StoreServer::wait() { impl_->server->Wait(); }

void StoreServer::shutdown() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
    }
    impl_->service->closeStreams();
    // The front door stays open while calls finish: they answer through it.
    impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    impl_->frontDoor->stop();
}

int StoreServer::openChangeStreams() const { return impl_->service->openChangeStreams(); }
int StoreServer::callsUnderWay(const std::string& user) const { return impl_->service->callsUnderWay(user); }

}  // namespace vt::storeserver
