// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BenchStoreServer.h"

#include "Cloud/Remote/ServerBackend.h"
#include "Platform/Files/FileUtil.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"

namespace vt::bench {

using namespace storeserver;

// Runs a store server inside the benchmark process and plays its administrator as well as its
// clients. The constructor opens the account registry, makes the certificates and starts the
// server; the first step that fails sets failure_ and ends the setup, so callers check failure()
// before asking for devices. The registry is shared with the running server, which is how users
// and devices added here directly become known to it. open builds on newDevice, which in turn
// redeems a code from enrolmentCode.
BenchStoreServer::BenchStoreServer(const std::filesystem::path& folder, const ServerLimits& limits) {
    auto registry = SQLiteAccountRegistry::open(folder);
    auto tls = SelfMadeCertificates::ensure(folder / "tls", {"localhost", "127.0.0.1"});
    if (!registry || !tls) {
        failure_ = "cannot set up the store server";
        return;
    }
    registry_ = std::move(*registry);
    authorityFile_ = tls->authority;
    ServerConfiguration config;
    // Port 0 lets the system pick a free port, so the real address is known only after the start
    // and is read back from the server below.
    config.listen = {"127.0.0.1:0"};
    config.certificate = tls->certificate;
    config.key = tls->key;
    config.limits = limits;
    auto started = StoreServer::start({config, registry_, std::make_shared<EmbeddedStorageProvider>(folder), folder / "staging"});
    if (!started) {
        failure_ = started.error().message;
        return;
    }
    server_ = std::move(*started);
    address_ = server_->addresses().front();
}

BenchStoreServer::~BenchStoreServer() {
    // The server is null when the setup failed. Shutdown comes before the members go, while the
    // registry is still held.
    if (server_) server_->shutdown();
}

std::string BenchStoreServer::authority() const { return platform::readFile(authorityFile_).valueOr(""); }

std::string BenchStoreServer::enrolmentCode(const std::string& user) {
    if (!registry_) return {};
    // A user who is already known is left as he is, so codes can be asked for repeatedly.
    if (!registry_->user(user)) (void)registry_->addUser({user, user + "@example.com", "", user});
    // The registry receives only the hash of the normalized code, valid for one hour; the readable
    // code exists just in the returned string.
    const std::string code = Secrets::newEnrolmentCode();
    (void)registry_->addEnrolmentCode(user, Secrets::hashed(Secrets::normalizedEnrolmentCode(code)),
                                      std::chrono::system_clock::now() + std::chrono::hours(1));
    return code;
}

std::string BenchStoreServer::newDevice(const std::string& user) {
    // Enrolled in the registry as the server would enrol it: the benchmarks make more devices
    // than one address may enrol a minute.
    const std::string code = enrolmentCode(user);
    const std::string token = Secrets::randomToken(32);
    Device device;
    device.id = Secrets::randomDeviceID();
    device.name = user + "'s bench device";
    // The code must be normalized and hashed exactly as enrolmentCode did, or it will not match.
    // The token is likewise stored as a hash and returned in plain form. A refused enrolment gives
    // an empty string, which open turns into a null back end.
    auto enrolled = registry_->enrol(Secrets::hashed(Secrets::normalizedEnrolmentCode(code)), std::chrono::system_clock::now(), device,
                                     Secrets::hashed(token));
    return enrolled ? token : std::string();
}

std::shared_ptr<cloud::CloudBackend> BenchStoreServer::open(const std::string& user, const std::filesystem::path& downloads) {
    const std::string token = newDevice(user);
    if (token.empty()) return nullptr;
    auto backend = cloud::remote::ServerBackend::open({address_, authorityFile_, token, cloud::Environment::development}, downloads);
    return backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr;
}

}  // namespace vt::bench
