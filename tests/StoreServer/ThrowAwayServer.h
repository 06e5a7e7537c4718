// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A store server on 127.0.0.1 port 0 with an authority of its own, over a data folder that
// goes with it, and raw gRPC stubs for its users' devices.

#include "Platform/Files/FileUtil.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreProtocol/store_service.grpc.pb.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "support/TestEnvironment.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vt::storeserver::test {

namespace pb = vantrel::store::v1;

class ThrowAwayServer {
public:
    // What the server sees of its storage: the embedded one, or something a test puts in front.
    using StorageInFront = std::function<std::shared_ptr<StorageProvider>(std::shared_ptr<StorageProvider>)>;
    // And of its registry of accounts (registry() stays the registry itself).
    using RegistryInFront = std::function<std::shared_ptr<AccountRegistry>(std::shared_ptr<AccountRegistry>)>;

    // `onUnixSocket`: on a socket of the same machine (unixAddress()) too.
    explicit ThrowAwayServer(ServerLimits limits = {}, StorageInFront inFront = {}, RegistryInFront registryInFront = {},
                             bool onUnixSocket = false) {
        auto registry = SQLiteAccountRegistry::open(dir_.path());
        EXPECT_TRUE(registry);
        registry_ = std::move(*registry);
        std::shared_ptr<AccountRegistry> served = registry_;
        if (registryInFront) served = registryInFront(registry_);
        storage_ = std::make_shared<EmbeddedStorageProvider>(dir_.path());
        if (inFront) storage_ = inFront(storage_);
        auto tls = SelfMadeCertificates::ensure(dir_.path() / "tls", {"localhost", "127.0.0.1"});
        EXPECT_TRUE(tls) << (tls ? "" : tls.error().message);
        authorityFile_ = tls->authority;
        authority_ = *platform::readFile(tls->authority);
        ServerConfiguration config;
        config.listen = {"127.0.0.1:0"};
        if (onUnixSocket) config.listen.push_back("unix:" + (dir_.path() / "store.sock").string());
        config.certificate = tls->certificate;
        config.key = tls->key;
        config.limits = limits;
        auto server = StoreServer::start({config, served, storage_, dir_.path() / "staging"});
        EXPECT_TRUE(server) << (server ? "" : server.error().message);
        server_ = std::move(*server);
        address_ = server_->addresses().front();
    }

    const std::string& address() const { return address_; }
    std::string unixAddress() const { return "unix:" + (dir_.path() / "store.sock").string(); }
    const std::string& authority() const { return authority_; }
    const std::filesystem::path& authorityFile() const { return authorityFile_; }
    const std::filesystem::path& data() const { return dir_.path(); }
    AccountRegistry& registry() { return *registry_; }
    StoreServer& server() { return *server_; }

    // A new channel, as a new device or process opens one (to the server, or to what relays to it).
    std::shared_ptr<grpc::Channel> channel(grpc::ChannelArguments arguments = {}, const std::string& target = {}) const {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = authority_;
        return grpc::CreateCustomChannel(target.empty() ? address_ : target, grpc::SslCredentials(ssl), arguments);
    }
    // A channel on a connection of its own (channels alike share one otherwise), as another
    // process's would be.
    std::shared_ptr<grpc::Channel> ownChannel(const std::string& target = {}) const {
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        return channel(arguments, target);
    }
    int port() const { return std::stoi(address_.substr(address_.rfind(':') + 1)); }
    std::unique_ptr<pb::Store::Stub> stub() const { return pb::Store::NewStub(channel()); }

    // A one-time code for the user, valid for a day.
    std::string code(const std::string& user, std::chrono::seconds validFor = std::chrono::hours(24)) {
        std::string code = Secrets::newEnrolmentCode();
        auto added = registry_->addEnrolmentCode(user, Secrets::hashed(Secrets::normalizedEnrolmentCode(code)),
                                                 std::chrono::system_clock::now() + validFor);
        EXPECT_TRUE(added) << (added ? "" : added.error().message);
        return code;
    }

    // A user the administrator added ("<name>@example.com"), and the token of a device of his.
    std::string addUserWithDevice(const std::string& name) {
        if (!registry_->user(name)) {
            EXPECT_TRUE(registry_->addUser({name, name + "@example.com", "", name + " Tester"}));
        }
        return enrol(code(name));
    }
    std::string enrol(const std::string& code, grpc::Status* status = nullptr) {
        grpc::ClientContext ctx;
        pb::EnrolRequest request;
        request.set_code(code);
        request.set_device_name("test device");
        pb::EnrolReply reply;
        grpc::Status result = stub()->Enrol(&ctx, request, &reply);
        if (status) *status = result;
        else EXPECT_TRUE(result.ok()) << result.error_message();
        return reply.device_token();
    }

private:
    vt::test::TempDir dir_;
    std::shared_ptr<SQLiteAccountRegistry> registry_;
    std::shared_ptr<StorageProvider> storage_;
    std::unique_ptr<StoreServer> server_;
    std::filesystem::path authorityFile_;
    std::string authority_;
    std::string address_;
};

// A call's context as a signed-in device sends it.
inline void signIn(grpc::ClientContext& ctx, const std::string& token, const char* environment = "development") {
    ctx.AddMetadata("authorization", "Bearer " + token);
    ctx.AddMetadata("vantrel-environment", environment);
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
}

// A zone saved in the private scope; INTERNAL when the store refused it.
inline grpc::Status saveZone(pb::Store::Stub& stub, const std::string& token, const std::string& name,
                             std::chrono::seconds deadline = std::chrono::seconds(30)) {
    grpc::ClientContext ctx;
    signIn(ctx, token);
    ctx.set_deadline(std::chrono::system_clock::now() + deadline);
    pb::ZonesRequest request;
    storeprotocol::toMessage(cloud::DatabaseScope::privateScope, {cloud::RecordZone(cloud::ZoneID(name))}, &request);
    pb::ZoneResults reply;
    grpc::Status status = stub.SaveZones(&ctx, request, &reply);
    if (status.ok() && (reply.results_size() != 1 || reply.results(0).failed()))
        return grpc::Status(grpc::StatusCode::INTERNAL, "the store refused the zone");
    return status;
}

inline grpc::Status fetchAllZones(pb::Store::Stub& stub, const std::string& token,
                                  std::chrono::seconds deadline = std::chrono::seconds(30)) {
    grpc::ClientContext ctx;
    signIn(ctx, token);
    ctx.set_deadline(std::chrono::system_clock::now() + deadline);
    pb::ScopeRequest request;
    request.set_scope(pb::SCOPE_PRIVATE);
    pb::AllZonesReply reply;
    return stub.FetchAllZones(&ctx, request, &reply);
}

}  // namespace vt::storeserver::test
