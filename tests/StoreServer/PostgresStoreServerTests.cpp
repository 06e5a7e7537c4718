// SPDX-License-Identifier: GPL-3.0-or-later
// The store server on PostgreSQL: the administrator's commands keep the accounts in the store's
// own database, a device enrols with the code they print and is known by the user's record in
// the database, and a revoked device is refused.
#include "BackendServers.h"
#include "ThrowAwayServer.h"

#include "StoreServer/Accounts/PostgresAccountRegistry.h"
#include "StoreServer/Commands/StoreCommands.h"
#include "StoreServer/Storage/PostgresStorageProvider.h"

#include <sstream>

namespace vt::storeserver::test {
namespace {

// Runs an administrator's command inside the test's process and returns its exit status with its
// output and error text joined. A failed command's message therefore shows in the assertion, and
// an exact match on the text also proves that nothing went to the error stream.
std::pair<int, std::string> command(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    const int status = runStoreCommand(arguments, out, err);
    return {status, out.str() + err.str()};
}

TEST(PostgresStoreServer, AccountsLiveInTheDatabaseAndSignDevicesIn) {
    cloud::test::PostgresServer database;
    // The commands and the server both connect under the server's role; only the look at the
    // stored token further down connects as the administrator.
    const std::string conninfo = database.connection() + " user=" + cloud::test::PostgresTestCluster::serverRole;
    auto [added, addSaid] = command({"user", "add", "alice", "--email", "alice@example.com", "--display-name", "Alice Tester",
                                     "--postgres", conninfo});
    ASSERT_EQ(added, 0) << addSaid;
    auto [listed, list] = command({"user", "list", "--postgres", conninfo});
    EXPECT_EQ(listed, 0);
    // Fields are separated by tabs. The third is empty because the command that added her gave no
    // value for it.
    EXPECT_EQ(list, "alice\talice@example.com\t\tAlice Tester\n");
    // The email differs, so it is the name alone that clashes, and the command ends with 1.
    EXPECT_EQ(command({"user", "add", "alice", "--email", "other@example.com", "--postgres", conninfo}).first, 1);
    auto [coded, codeSaid] = command({"device", "code", "alice", "--postgres", conninfo});
    ASSERT_EQ(coded, 0) << codeSaid;
    // The code is the first line of what the command printed; the line break must not go into the
    // enrolment request.
    const std::string code = codeSaid.substr(0, codeSaid.find('\n'));

    // A server as `serve --postgres` runs it.
    auto storage = PostgresStorageProvider::open(conninfo);
    ASSERT_TRUE(storage) << storage.error().text();
    auto registry = std::make_shared<PostgresAccountRegistry>((*storage)->store(cloud::Environment::production));
    vt::test::TempDir data;
    auto tls = SelfMadeCertificates::ensure(data.path() / "tls", {"localhost", "127.0.0.1"});
    ASSERT_TRUE(tls);
    ServerConfiguration config;
    // Port 0 lets the system pick a free port, which is why the client asks the running server for
    // its address.
    config.listen = {"127.0.0.1:0"};
    config.certificate = tls->certificate;
    config.key = tls->key;
    auto server = StoreServer::start({config, registry, *storage, data.path() / "staging"});
    ASSERT_TRUE(server) << server.error().message;
    grpc::SslCredentialsOptions ssl;
    // The certificate's authority is made on the spot and no system store knows it, so the client
    // must be given it as its root.
    ssl.pem_root_certs = *platform::readFile(tls->authority);
    auto stub = pb::Store::NewStub(grpc::CreateCustomChannel((*server)->addresses().front(), grpc::SslCredentials(ssl), {}));

    grpc::ClientContext enrolling;
    pb::EnrolRequest request;
    request.set_code(code);
    request.set_device_name("laptop");
    pb::EnrolReply enrolled;
    ASSERT_TRUE(stub->Enrol(&enrolling, request, &enrolled).ok());
    // Called before and after the revocation. Each call builds a new context, since a gRPC client
    // context serves one call only.
    auto whoAmI = [&] {
        grpc::ClientContext ctx;
        signIn(ctx, enrolled.device_token());
        pb::UserRecordReply reply;
        grpc::Status status = stub->UserRecordID(&ctx, pb::Empty(), &reply);
        return std::make_pair(status, reply.user_record().record_name());
    };
    auto [status, record] = whoAmI();
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(record, cloud::embedded::EmbeddedBackend::userRecordName("alice"));
    // The code signs in one device only, on any server of the database.
    grpc::ClientContext again;
    pb::EnrolReply second;
    EXPECT_EQ(stub->Enrol(&again, request, &second).error_code(), grpc::StatusCode::UNAUTHENTICATED);

    auto [deviced, devices] = command({"device", "list", "alice", "--postgres", conninfo});
    ASSERT_EQ(deviced, 0);
    EXPECT_NE(devices.find("laptop"), std::string::npos) << devices;
    // The device's ID is the text before the first tab, taken from the first line of the list; the
    // laptop is the one device enrolled.
    EXPECT_EQ(command({"device", "revoke", "alice", devices.substr(0, devices.find('\t')), "--postgres", conninfo}).first, 0);
    // The revocation went through the database while the server kept running, and the same token
    // must be refused on the very next call.
    EXPECT_EQ(whoAmI().first.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    // The database keeps only the token's hash.
    auto admin = cloud::postgres::PgConnection::open(database.connection(), cloud::test::PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    auto kept = (*admin)->prepare("SELECT count(*) FROM vantrel_production.server_devices WHERE token_hash = ?");
    // The token itself is bound where a hash belongs, so a match would mean it was stored as it
    // is. A count gives one row even when nothing matches, hence the step must succeed and the
    // text is "0".
    kept.bind(1, enrolled.device_token());
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.text(0), "0");

    (*server)->shutdown();
    EXPECT_EQ(command({"user", "remove", "alice", "--postgres", conninfo}).first, 0);
    EXPECT_EQ(command({"user", "list", "--postgres", conninfo}).second, "");
}

// The bounds of the server's configuration file are the PostgreSQL store's own: with the file's
// bounds a user's third zone and a 5,000-byte record are refused, with the defaults both are kept.
TEST(PostgresStoreServer, TheConfiguredBoundsAreTheStores) {
    cloud::test::PostgresServer database;
    const std::string conninfo = database.connection() + " user=" + cloud::test::PostgresTestCluster::serverRole;
    auto configured = ServerConfiguration::parse(R"({"limits": {"zones_per_user": 2, "record_bytes": 4000}})");
    ASSERT_TRUE(configured) << configured.error().message;
    const struct {
        const char* user;
        ServerLimits limits;
        bool bounded;
    } cases[] = {{"dana", {}, false}, {"erik", configured->limits, true}};
    // Both cases share one database, so each has a user of its own and opens the storage anew with
    // its own limits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto storage = PostgresStorageProvider::open(conninfo, c.limits);
        ASSERT_TRUE(storage) << storage.error().text();
        PostgresAccountRegistry registry((*storage)->store(cloud::Environment::production));
        ASSERT_TRUE(registry.addUser({c.user, std::string(c.user) + "@example.com", {}, c.user}));
        auto backend = (*storage)->open({c.user, std::string(c.user) + "@example.com", {}, c.user}, cloud::Environment::development);
        ASSERT_TRUE(backend) << backend.error().text();

        // Beside his default zone.
        auto zones = (*backend)->saveZones(cloud::DatabaseScope::privateScope,
                                           {cloud::RecordZone{cloud::ZoneID("Z1")}, cloud::RecordZone{cloud::ZoneID("Z2")}});
        ASSERT_EQ(zones.size(), 2u);
        // With two zones allowed, the default zone and Z1 fill the bound and Z2, the second
        // result, is refused.
        EXPECT_EQ(!zones[1].result, c.bounded) << (zones[1].result ? "" : zones[1].result.error().text());
        cloud::Record wide("VTAsset", cloud::RecordID("wide"));
        wide.set("notes", std::string(5000, 'x'));
        cloud::ModifyRequest request;
        request.recordsToSave = {wide};
        auto saved = (*backend)->modifyRecords(cloud::DatabaseScope::privateScope, request);
        // The 5,000 characters of notes alone exceed the 4,000 bytes allowed, and the refusal is
        // read from the error of the request as a whole.
        EXPECT_EQ(saved.error.has_value(), c.bounded) << (saved.error ? saved.error->text() : "");
    }
}

}  // namespace
}  // namespace vt::storeserver::test
