// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/DeviceEnrolment.h"

#include "Cloud/Remote/PresentedAuthority.h"
#include "Cloud/Remote/RemoteCall.h"
#include "Platform/Files/FileUtil.h"
#include "StoreProtocol/EnrolmentCode.h"

#include <StoreProtocol/store_service.grpc.pb.h>

#include <unistd.h>

namespace vt::cloud::remote {

namespace pb = vantrel::store::v1;

namespace {

// Exchanges a one-time enrolment code for a device token over gRPC, and tests later whether the
// server still takes a stored token. An enrolment first settles which authority it trusts: when
// the code has a fingerprint and the link is TLS, the authority comes from a local file or from
// the chain the server presents, and must match before the code is sent. The channel, deadline and
// metadata come from the shared call helpers. A refused call ends in one function that turns the
// gRPC status into a failure and a message, reading it differently for an enrolment than for a
// token check.
DeviceEnrolment::Failed failedWith(const grpc::Status& status, const std::string& address, bool enrolling) {
    // While enrolling, NOT_FOUND classifies as other and UNAUTHENTICATED as deviceRevoked, and
    // both come out as codeRejected, since no token was sent that could have been revoked.
    // UNIMPLEMENTED and INTERNAL stay other, as they say nothing about the code.
    ServerFailure failure = classify(status);
    // The server refuses a code without saying which of unknown, used or expired it is.
    if (enrolling && (failure == ServerFailure::other || failure == ServerFailure::deviceRevoked) &&
        status.error_code() != grpc::StatusCode::UNIMPLEMENTED && status.error_code() != grpc::StatusCode::INTERNAL)
        failure = ServerFailure::codeRejected;
    std::string message = describe(failure, address);
    if (failure == ServerFailure::other && !status.error_message().empty()) message += " (" + status.error_message() + ")";
    return {failure, message};
}

}  // namespace

DeviceEnrolment::Outcome DeviceEnrolment::enrol(const std::string& address, const std::filesystem::path& authority,
                                                const std::string& typedCode, const std::string& deviceName) {
    ServerConnection connection{address, authority, {}, Environment::development, std::chrono::seconds(deadlineSeconds)};
    const auto code = storeprotocol::EnrolmentCode::parse(typedCode);
    // A Unix socket has no TLS certificate to compare, so a fingerprint in the code goes unused
    // there.
    const bool pinned = !code.fingerprint.empty() && !connection.isUnixSocket();
    const auto mismatch = [&] { return Failed{ServerFailure::certificateMismatch, describe(ServerFailure::certificateMismatch, address)}; };
    if (pinned && !authority.empty()) {
        auto pem = platform::readFile(authority);
        if (!pem) return Failed{ServerFailure::certificateNotTrusted, "The authority file " + authority.string() + " cannot be read."};
        if (storeprotocol::certificateFingerprint(*pem) != code.fingerprint) return mismatch();
        // makeChannel prefers this text to the file, so the bytes compared are the bytes trusted,
        // even if the file changes in between.
        connection.authorityPem = *pem;
    } else if (pinned) {
        auto shown = authorityPresentedBy(address, code.fingerprint, connection.callDeadline);
        if (auto* failure = std::get_if<ServerFailure>(&shown)) return Failed{*failure, describe(*failure, address)};
        connection.authorityPem = std::get<std::string>(std::move(shown));
    }
    auto channel = makeChannel(connection);
    if (!channel) return Failed{ServerFailure::certificateNotTrusted, channel.error().description};
    auto stub = pb::Store::NewStub(*channel);
    grpc::ClientContext context;
    prepare(context, connection, connection.callDeadline);
    pb::EnrolRequest request;
    // The code as typed when it carries nothing else: the server reads it as it reads any code.
    request.set_code(code.fingerprint.empty() ? typedCode : code.code);
    request.set_device_name(deviceName);
    pb::EnrolReply reply;
    const grpc::Status status = stub->Enrol(&context, request, &reply);
    if (!status.ok()) {
        Failed failed = failedWith(status, address, true);
        // It showed the authority, but not a certificate of that authority for this name.
        if (pinned && failed.failure == ServerFailure::certificateNotTrusted) return mismatch();
        return failed;
    }
    // An OK status without a token leaves nothing for later calls to authenticate with, so it
    // counts as a failure.
    if (reply.device_token().empty()) return Failed{ServerFailure::other, describe(ServerFailure::other, address)};
    return Enrolled{reply.device_token(), reply.device_id(), reply.user_name(), pinned ? connection.authorityPem : std::string()};
}

std::optional<DeviceEnrolment::Failed> DeviceEnrolment::check(const std::string& address,
                                                              const std::filesystem::path& authority,
                                                              const std::string& deviceToken) {
    ServerConnection connection{address, authority, deviceToken, Environment::development,
                                std::chrono::seconds(deadlineSeconds)};
    auto channel = makeChannel(connection);
    if (!channel) return Failed{ServerFailure::certificateNotTrusted, channel.error().description};
    auto stub = pb::Store::NewStub(*channel);
    grpc::ClientContext context;
    prepare(context, connection, connection.callDeadline);
    pb::UserRecordReply reply;
    const grpc::Status status = stub->UserRecordID(&context, pb::Empty{}, &reply);
    if (status.ok()) return std::nullopt;
    // Without the enrolling flag a refused token stays deviceRevoked instead of becoming
    // codeRejected.
    return failedWith(status, address, false);
}

std::string DeviceEnrolment::thisDeviceName() {
    char name[256] = {};
    // At most 255 bytes are written, so the zeroed last byte still ends the string when a long
    // name is cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this computer";
    return name;
}

int DeviceEnrolment::printedCodeLength() {
    const std::string letters(storeprotocol::EnrolmentCode::codeLetters, storeprotocol::EnrolmentCode::alphabet[0]);
    // Only the length matters here: 32 bytes is the size of a SHA-256 digest, and the letters are
    // filler from the code's own alphabet.
    const std::string fingerprint(32, '\0');
    return static_cast<int>(storeprotocol::EnrolmentCode{letters, fingerprint}.text().size());
}

}  // namespace vt::cloud::remote
