// SPDX-License-Identifier: GPL-3.0-or-later
// Enrolment against a real throw-away store server: each thing that can go wrong is told in
// its own plain words, and a revoked device is refused at once.
#include "BackendServers.h"
#include "TestAuthority.h"
#include "StoreProtocol/EnrolmentCode.h"
#include "support/ClosedLoopbackAddress.h"

#include <gtest/gtest.h>


namespace vt::cloud::test::enrolment {
namespace {

using remote::DeviceEnrolment;
using remote::ServerFailure;

// Enrols devices against a store server run for the test and checks the outcome, which is either
// Enrolled or Failed with a kind of failure and its message. codeFor() makes a fresh code,
// registers its hash for a user and hands back the plain text that enrol() sends; a negative time
// gives a code that has already expired. The enrolment tests add the user to the registry before
// they ask for codes. One test pins the server's authority through a fingerprint in the code, and
// the last revokes a device while its back end is open.
std::string codeFor(StoreServerWithEmbedded& server, const std::string& user, std::chrono::seconds validFor) {
    const std::string code = storeserver::Secrets::newEnrolmentCode();
    EXPECT_TRUE(server.registry().addEnrolmentCode(
        user, storeserver::Secrets::hashed(storeserver::Secrets::normalizedEnrolmentCode(code)),
        std::chrono::system_clock::now() + validFor));
    return code;
}

TEST(DeviceEnrolment, EachFailureIsToldInItsOwnWords) {
    StoreServerWithEmbedded server;
    ASSERT_TRUE(server.registry().addUser({"alice", "alice@example.com", "", "Alice Tester"}));
    vt::test::TempDir dir;
    // The server's certificate does not come from this authority, so a client told to trust it
    // must find the real server untrusted.
    const TestAuthority stranger = TestAuthority::make(dir.path());
    ASSERT_EQ(stranger.failure, "");
    // Spent by the enrolment below, so that the same text can be tried again as a used code.
    const std::string used = codeFor(server, "alice", std::chrono::hours(24));
    ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Enrolled>(
        DeviceEnrolment::enrol(server.address(), server.authority(), used, "first")));

    // Each case has one thing wrong and the rest right: the wrong address still comes with a good
    // code and authority, so no other failure can explain the result.
    struct Case {
        const char* what;
        std::string address;
        std::filesystem::path authority;
        std::string code;
        ServerFailure failure;
    } cases[] = {
        {"wrong address", vt::test::closedLoopbackAddress(), server.authority(), codeFor(server, "alice", std::chrono::hours(24)),
         ServerFailure::unreachable},
        {"untrusted certificate", server.address(), stranger.authorityFile, codeFor(server, "alice", std::chrono::hours(24)),
         ServerFailure::certificateNotTrusted},
        {"unknown code", server.address(), server.authority(), "AAAA-BBBB-CCCC-DDDD-EEEE", ServerFailure::codeRejected},
        {"used code", server.address(), server.authority(), used, ServerFailure::codeRejected},
        {"expired code", server.address(), server.authority(), codeFor(server, "alice", std::chrono::seconds(-1)),
         ServerFailure::codeRejected},
    };
    // Unknown, used and expired codes share codeRejected, so the answer does not tell the caller
    // which of the three it was.
    for (const Case& c : cases) {
        const auto outcome = DeviceEnrolment::enrol(c.address, c.authority, c.code, "second");
        // An ASSERT, because std::get below throws when the outcome holds the other type.
        ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Failed>(outcome)) << c.what;
        const auto& failed = std::get<DeviceEnrolment::Failed>(outcome);
        EXPECT_EQ(failed.failure, c.failure) << c.what << ": " << failed.message;
        // The message has to be exactly what describe() gives for this failure and address, so the
        // tests repeat no wording of their own.
        EXPECT_EQ(failed.message, remote::describe(c.failure, c.address)) << c.what;
    }
}

// The code the administrator prints: the one-time code and the fingerprint of the server's
// authority (of `authority`, a PEM file).
std::string pinnedCode(const std::string& code, const std::filesystem::path& authority) {
    auto fingerprint = storeprotocol::certificateFingerprint(*platform::readFile(authority));
    EXPECT_TRUE(fingerprint);
    // Normalized as codeFor() does before hashing, so the one-time part matches the registry's
    // entry.
    return storeprotocol::EnrolmentCode{storeserver::Secrets::normalizedEnrolmentCode(code), fingerprint.value_or("")}.text();
}

// A code with the fingerprint needs no authority file: the server's own comes with it. A server
// that shows another authority, or shows this one beside a certificate it did not sign, is
// refused before the code is sent, and the code stays good for the real one.
TEST(DeviceEnrolment, ACodeWithTheAuthoritysFingerprintTrustsThatServerAlone) {
    StoreServerWithEmbedded server;
    ASSERT_TRUE(server.registry().addUser({"alice", "alice@example.com", "", "Alice Tester"}));
    vt::test::TempDir dir;
    const TestAuthority stranger = TestAuthority::make(dir.path());
    ASSERT_EQ(stranger.failure, "");
    // An impostor: a certificate of another authority for the same address, with the real
    // authority shown beside it.
    EmbeddedServerStorage impostorStorage(dir.path() / "impostor");
    // The server certificate comes first and the authority after it, as in a TLS chain. The
    // fingerprint of that authority matches the code, although it did not sign the certificate in
    // front of it.
    vt::test::writeFile(dir.path() / "impostor.pem", stranger.serverCertificate + *platform::readFile(server.authority()));
    vt::test::writeFile(dir.path() / "impostor.key", stranger.serverKey);
    storeserver::ServerConfiguration configuration;
    // Port 0 lets the system choose a free one; addresses() below gives the real address.
    configuration.listen = {"127.0.0.1:0"};
    configuration.certificate = dir.path() / "impostor.pem";
    configuration.key = dir.path() / "impostor.key";
    auto impostor = storeserver::StoreServer::start(
        {configuration, impostorStorage.registry, impostorStorage.storage, dir.path() / "impostor-staging"});
    ASSERT_TRUE(impostor) << impostor.error().message;

    // One code serves the three refusals and the success at the end; had a refused attempt spent
    // it, the last enrolment would fail.
    const std::string code = codeFor(server, "alice", std::chrono::hours(24));
    // An empty authority leaves the fingerprint as the measure of trust. The second case gives a
    // file as well, and the two disagree.
    struct Case {
        const char* what;
        std::string address;
        std::filesystem::path authority;
        std::string code;
    } refused[] = {
        {"another authority's fingerprint", server.address(), {}, pinnedCode(code, stranger.authorityFile)},
        {"an authority file other than the code's", server.address(), stranger.authorityFile, pinnedCode(code, server.authority())},
        {"the authority shown beside another's certificate", (*impostor)->addresses().front(), {},
         pinnedCode(code, server.authority())},
    };
    for (const Case& c : refused) {
        const auto outcome = DeviceEnrolment::enrol(c.address, c.authority, c.code, "laptop");
        ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Failed>(outcome)) << c.what;
        EXPECT_EQ(std::get<DeviceEnrolment::Failed>(outcome).failure, ServerFailure::certificateMismatch) << c.what;
        EXPECT_EQ(std::get<DeviceEnrolment::Failed>(outcome).message,
                  remote::describe(ServerFailure::certificateMismatch, c.address)) << c.what;
    }

    const auto outcome = DeviceEnrolment::enrol(server.address(), {}, pinnedCode(code, server.authority()), "laptop");
    ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Enrolled>(outcome))
        << std::get<DeviceEnrolment::Failed>(outcome).message;
    const auto& enrolled = std::get<DeviceEnrolment::Enrolled>(outcome);
    EXPECT_EQ(enrolled.userName, "alice");
    // The authority comes back as text, byte for byte the server's own file, though no path was
    // given.
    EXPECT_EQ(enrolled.authority, *platform::readFile(server.authority()));
    // check() returns a failure or nothing, so false means that the new token is accepted.
    EXPECT_FALSE(DeviceEnrolment::check(server.address(), server.authority(), enrolled.deviceToken));
}

TEST(DeviceEnrolment, ARevokedDeviceIsRefusedAtOnceAlsoOnItsOpenStream) {
    StoreServerWithEmbedded server;
    // Opening the back end leaves alice with one device in the registry, and that is the one
    // revoked below.
    auto backend = server.open("alice");
    ASSERT_TRUE(backend);
    // Set by the handler, possibly on another thread, while the loop below reads it.
    std::atomic<bool> signedOut = false;
    backend->setSignedOutHandler([&](const CloudError&) { signedOut = true; });
    auto devices = server.registry().devices("alice");
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    ASSERT_TRUE(server.registry().revokeDevice("alice", devices->front().id));

    // The change stream the device holds open is ended by the server with the refusal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!signedOut && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(signedOut);
    EXPECT_EQ(backend->fetchAllZones(DatabaseScope::privateScope).error().code, 9);
    const auto helper = server.helperArguments("alice");
    // The last helper argument serves as the device token here, to show that a separate check is
    // refused like the open back end.
    const auto refused = DeviceEnrolment::check(server.address(), server.authority(), helper.back());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure, ServerFailure::deviceRevoked);
    EXPECT_EQ(refused->message, remote::describe(ServerFailure::deviceRevoked, server.address()));
}

}  // namespace
}  // namespace vt::cloud::test::enrolment
