// SPDX-License-Identifier: GPL-3.0-or-later
// The administrator's commands, and how a device signs in with what they print.
#include "ThrowAwayServer.h"

#include "StoreProtocol/EnrolmentCode.h"

#include "StoreServer/Commands/StoreCommands.h"

#include <sstream>

namespace vt::storeserver::test {
namespace {

// Checks the account commands and the sign-in they lead to. The command test calls the command
// function in this process, catching its two streams and its status, and runs a table of commands
// against one temporary data folder. The enrolment tests start a server instead: a code from its
// registry is exchanged for a device token, and the token is then tried on an ordinary call before
// and after the registry revokes its device or removes its user.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

CommandRun run(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    int status = runStoreCommand(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The status tells the kind of failure: 1 when the arguments are well formed but the registry's
// contents refuse them (a user already there, no such device), 2 when the arguments themselves are
// wrong.
TEST(StoreAdminCommands, ManageUsersAndDevicesAndSayWhatWentWrong) {
    vt::test::TempDir dir;
    const std::string data = dir.path().string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string shows;  // in what it prints, or in the error when it fails
    };
    // The rows share one folder, so their order matters: the second alice fails because the first
    // was added, and bob can be added only if his refused attempts left nothing behind. Removing
    // him twice gives 0, then 1.
    const std::vector<Case> table{
        {{"user", "add", "alice", "--email", "alice@example.com", "--phone", "+1 555 123 4567", "--data", data}, 0, "Added alice"},
        {{"user", "add", "alice", "--email", "other@example.com", "--data", data}, 1, "already a user alice"},
        {{"user", "add", "bob", "--email", "not an address", "--data", data}, 2, "--email"},
        {{"user", "add", "bob", "--email", "bob@example.com", "--phone", "call me", "--data", data}, 2, "not a phone number"},
        {{"user", "add", "../bob", "--email", "bob@example.com", "--data", data}, 2, "user name"},
        {{"user", "add", "bob", "--email", "bob@example.com", "--data", data}, 0, "Added bob"},
        {{"user", "list", "--data", data}, 0, "alice\talice@example.com\t+1 555 123 4567"},
        {{"device", "code", "alice", "--data", data}, 0, "signs in one device"},
        {{"device", "code", "carol", "--data", data}, 1, "no user carol"},
        {{"device", "list", "carol", "--data", data}, 1, "no user carol"},
        {{"device", "revoke", "alice", "0123456789abcdef", "--data", data}, 1, "no device"},
        {{"user", "remove", "bob", "--data", data}, 0, "Removed bob"},
        {{"user", "remove", "bob", "--data", data}, 1, "no user bob"},
        {{"user", "list"}, 2, "--data"},
        {{"user", "add", "dave", "--email"}, 2, "missing value"},
        {{"launch", "--data", data}, 2, "usage"},
    };
    for (const auto& c : table) {
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        SCOPED_TRACE(line);
        auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        // The stream is picked by the expected status, so a command that succeeds where it should
        // fail is searched for its message in the error stream.
        EXPECT_NE((c.status == 0 ? result.out : result.err).find(c.shows), std::string::npos) << result.out << result.err;
    }
    auto list = run({"user", "list", "--data", data});
    EXPECT_EQ(list.out.find("bob"), std::string::npos);
    // The printed code carries the fingerprint of the authority the server made in its folder
    // (made now, before any start). Only hashes are kept: the code appears nowhere in the registry.
    auto code = run({"device", "code", "alice", "--data", data});
    const std::string printed = code.out.substr(0, code.out.find('\n'));
    // The first 23 characters are the code as typed, four groups of five and three hyphens; the
    // rest carries the fingerprint.
    ASSERT_EQ(printed.size(), 86u) << code.out;
    const auto parsed = storeprotocol::EnrolmentCode::parse(printed);
    EXPECT_EQ(parsed.fingerprint, storeprotocol::certificateFingerprint(*platform::readFile(dir.path() / "tls" / "ca.pem")));
    EXPECT_EQ(platform::readFile(dir.path() / SQLiteAccountRegistry::fileName)->find(parsed.code), std::string::npos);
    // Looked for in its printed form too, as parsing may give the code in another form than the
    // one with hyphens.
    EXPECT_EQ(platform::readFile(dir.path() / SQLiteAccountRegistry::fileName)->find(printed.substr(0, 23)), std::string::npos);
    // Compared for equality: exactly 0600, so a key its owner cannot read fails as well.
    EXPECT_EQ(std::filesystem::status(dir.path() / "tls" / "ca.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only the bits for others are checked; the group may have access.
    EXPECT_EQ(std::filesystem::status(dir.path() / SQLiteAccountRegistry::fileName).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST(StoreEnrolment, ACodeSignsInOneDeviceOnceAndOnlyWhileValid) {
    ThrowAwayServer server;
    ASSERT_TRUE(server.registry().addUser({"alice", "alice@example.com", "", "Alice Tester"}));
    const std::string code = server.code("alice");

    // Typed in lower case with spaces, the code still works.
    std::string typed = code;
    std::transform(typed.begin(), typed.end(), typed.begin(), [](char c) { return c == '-' ? ' ' : static_cast<char>(std::tolower(c)); });
    const std::string token = server.enrol(typed);
    // At 6 bits a character, 256 bits need 42.7, so 43 characters without padding.
    ASSERT_GE(token.size(), 43u);  // 256 bits, base64url

    struct Case {
        const char* name;
        std::string code;
        const char* refusal;
    };
    // Built after the enrolment above, which is what makes the first code a used one. A lifetime
    // of minus one second makes the last code expired from the start.
    const std::vector<Case> table{
        {"used", code, "used"},
        {"unknown", "AAAAA-BBBBB-CCCCC-DDDDD", "unknown"},
        {"expired", server.code("alice", std::chrono::seconds(-1)), "expired"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        grpc::ClientContext ctx;
        pb::EnrolRequest request;
        request.set_code(c.code);
        pb::EnrolReply reply;
        // Called on the stub directly because the reason for the refusal is in the trailing
        // metadata, which the context holds once the call has finished.
        grpc::Status status = server.stub()->Enrol(&ctx, request, &reply);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        auto refusal = ctx.GetServerTrailingMetadata().find("vantrel-enrol-refusal");
        ASSERT_NE(refusal, ctx.GetServerTrailingMetadata().end());
        // The metadata value is a view that need not end in a null character, so it is copied by
        // its length.
        EXPECT_EQ(std::string(refusal->second.data(), refusal->second.size()), c.refusal);
        EXPECT_TRUE(reply.device_token().empty());
    }

    // Each call gets a context of its own, since gRPC does not allow one to be used again.
    auto userRecord = [&](const std::string& t) {
        grpc::ClientContext ctx;
        signIn(ctx, t);
        pb::UserRecordReply reply;
        grpc::Status status = server.stub()->UserRecordID(&ctx, pb::Empty(), &reply);
        return std::make_pair(status, reply);
    };
    auto [ok, reply] = userRecord(token);
    ASSERT_TRUE(ok.ok()) << ok.error_message();
    EXPECT_FALSE(reply.failed());
    EXPECT_FALSE(reply.user_record().record_name().empty());

    // A guessed token, and no token at all, sign nobody in.
    EXPECT_EQ(userRecord(Secrets::randomToken()).first.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(userRecord("").first.error_code(), grpc::StatusCode::UNAUTHENTICATED);

    auto devices = server.registry().devices("alice");
    ASSERT_TRUE(devices);
    // One device only: the three refused codes added none, so the one revoked next is the one that
    // holds the token.
    ASSERT_EQ(devices->size(), 1u);
    ASSERT_TRUE(server.registry().revokeDevice("alice", devices->front().id));
    EXPECT_EQ(userRecord(token).first.error_code(), grpc::StatusCode::UNAUTHENTICATED);

    // Removing a user signs out every device of his at once.
    const std::string second = server.addUserWithDevice("alice");
    // The token must work before the removal, or its refusal afterwards would prove nothing.
    ASSERT_TRUE(userRecord(second).first.ok());
    ASSERT_TRUE(server.registry().removeUser("alice"));
    EXPECT_EQ(userRecord(second).first.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

TEST(StoreEnrolment, AttemptsAreBoundedPerAddress) {
    ServerLimits limits;
    limits.enrolments_per_minute_per_address = 3;
    ThrowAwayServer server(limits);
    int refused = 0;
    for (int i = 0; i < 6; ++i) {
        grpc::Status status;
        server.enrol("AAAAA-BBBBB-CCCCC-DDDDD", &status);
        if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) ++refused;
    }
    // Of six attempts three are within the bound and fail only for their unknown code, which is
    // not counted here; the other three are turned away by the bound itself.
    EXPECT_EQ(refused, 3);
}

}  // namespace
}  // namespace vt::storeserver::test
