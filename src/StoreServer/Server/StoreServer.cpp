// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/StoreServer.h"

#include "Platform/Files/FileUtil.h"
#include "StoreServer/Service/StoreService.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <sys/stat.h>


namespace vt::storeserver {

namespace {

bool isUnixAddress(const std::string& address) { return address.rfind("unix:", 0) == 0; }

int milliseconds(double seconds) { return static_cast<int>(std::min(seconds * 1000.0, 2.0e9)); }

}  // namespace

struct StoreServer::Impl {
    std::unique_ptr<StoreService> service;
    std::unique_ptr<grpc::Server> server;
    std::vector<std::string> addresses;
    std::mutex mutex;
    bool stopped = false;
};

StoreServer::StoreServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StoreServer::~StoreServer() { shutdown(); }

Result<std::unique_ptr<StoreServer>> StoreServer::start(Options options) {
    const ServerConfiguration& config = options.configuration;
    const ServerLimits& limits = config.limits;
    if (config.listen.empty()) return Error{EINVAL, "no address to listen on"};

    std::shared_ptr<grpc::ServerCredentials> tls;
    for (const auto& address : config.listen) {
        if (isUnixAddress(address) || tls) continue;
        if (config.certificate.empty()) return Error{EINVAL, address + " needs a certificate and key (TLS)"};
        auto chain = platform::readFile(config.certificate);
        if (!chain) return chain.error();
        auto key = platform::readFile(config.key);
        if (!key) return key.error();
        grpc::SslServerCredentialsOptions ssl;
        ssl.pem_key_cert_pairs.push_back({*key, *chain});
        tls = grpc::SslServerCredentials(ssl);
    }

    auto impl = std::make_unique<Impl>();
    impl->service = std::make_unique<StoreService>(
        StoreService::Dependencies{options.registry, options.storage, limits, options.stagingFolder});

    grpc::ServerBuilder builder;
    std::vector<int> ports(config.listen.size(), 0);
    for (std::size_t i = 0; i < config.listen.size(); ++i) {
        const auto& address = config.listen[i];
        builder.AddListeningPort(address, isUnixAddress(address) ? grpc::InsecureServerCredentials() : tls,
                                 isUnixAddress(address) ? nullptr : &ports[i]);
    }
    builder.RegisterService(impl->service.get());
    builder.SetMaxReceiveMessageSize(static_cast<int>(std::min(limits.message_bytes, 2.0e9)));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, static_cast<int>(limits.streams_per_connection));
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, milliseconds(limits.handshake_seconds));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, milliseconds(limits.connection_idle_seconds));
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, milliseconds(limits.keepalive_seconds));
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, milliseconds(limits.keepalive_timeout_seconds));
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, milliseconds(limits.min_ping_interval_seconds));
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, static_cast<int>(limits.ping_strikes));

    // The Unix socket is made for the server's user and group alone.
    mode_t previous = ::umask(007);
    impl->server = builder.BuildAndStart();
    ::umask(previous);
    if (!impl->server) return Error{EADDRINUSE, "cannot listen on the configured addresses"};
    for (std::size_t i = 0; i < config.listen.size(); ++i) {
        const auto& address = config.listen[i];
        if (isUnixAddress(address)) {
            ::chmod(address.substr(5).c_str(), 0660);
            impl->addresses.push_back(address);
            continue;
        }
        if (ports[i] == 0) return Error{EADDRINUSE, "cannot listen on " + address};
        auto colon = address.rfind(':');
        impl->addresses.push_back(address.substr(0, colon) + ":" + std::to_string(ports[i]));
    }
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
    impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
}

int StoreServer::openChangeStreams() const { return impl_->service->openChangeStreams(); }
int StoreServer::callsUnderWay(const std::string& user) const { return impl_->service->callsUnderWay(user); }

}  // namespace vt::storeserver
