// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/RemoteCall.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Text/UTF8Validity.h"

#include <google/protobuf/descriptor.h>

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vt::cloud::remote {

CloudResult<std::shared_ptr<grpc::Channel>> makeChannel(const ServerConnection& connection) {
    // gRPC stays set up for the rest of the process. Otherwise the last channel to go shuts it
    // down on the thread that lets go of it, which joins gRPC's threads and waited for one of
    // them polling for up to ten seconds: a back end closed (a sync run ending, an account
    // changed) could hold its caller that long.
    [[maybe_unused]] static const bool keptSetUp = (grpc_init(), true);
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(largestMessageBytes);
    arguments.SetMaxSendMessageSize(largestMessageBytes);
    // Reconnect soon after the server comes back, but without hammering one that is down.
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 30'000);
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (connection.isUnixSocket()) {
        // Only this machine's users reach the socket, as its mode allows.
        credentials = grpc::InsecureChannelCredentials();
    } else {
        grpc::SslCredentialsOptions tls;
        if (!connection.authorityPem.empty()) {
            tls.pem_root_certs = connection.authorityPem;
        } else if (!connection.authority.empty()) {
            auto pem = platform::readFile(connection.authority);
            if (!pem || pem->empty())
                return CloudError(ErrorCode::invalidArguments,
                                  "The authority file " + connection.authority.string() + " cannot be read.");
            tls.pem_root_certs = *pem;
        }
        credentials = grpc::SslCredentials(tls);
    }
    return grpc::CreateCustomChannel(connection.address, credentials, arguments);
}

void prepare(grpc::ClientContext& context, const ServerConnection& connection, std::chrono::milliseconds deadline) {
    context.set_deadline(std::chrono::system_clock::now() + deadline);
    // A server that is down fails the call at once instead of holding it to the deadline.
    context.set_wait_for_ready(false);
    if (!connection.deviceToken.empty()) context.AddMetadata("authorization", "Bearer " + connection.deviceToken);
    context.AddMetadata("vantrel-environment",
                        connection.environment == Environment::production ? "production" : "development");
}

namespace {

bool mentions(const std::string& text, std::initializer_list<const char*> needles) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* needle : needles)
        if (lower.find(needle) != std::string::npos) return true;
    return false;
}

std::optional<double> retryAfter(const grpc::ClientContext& context) {
    const auto& trailers = context.GetServerTrailingMetadata();
    auto found = trailers.find("vantrel-retry-after");
    if (found == trailers.end()) return std::nullopt;
    double seconds = 0;
    const auto* begin = found->second.data();
    const auto* end = begin + found->second.size();
    if (std::from_chars(begin, end, seconds).ec != std::errc()) return std::nullopt;
    return seconds;
}

}  // namespace

ServerFailure classify(const grpc::Status& status) {
    switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        // The handshake's failure is all the link reports of a certificate it does not trust.
        if (mentions(status.error_message(), {"certificate verify failed", "certificate_verify_failed",
                                              "handshake failed", "ssl_error_ssl"}))
            return ServerFailure::certificateNotTrusted;
        return ServerFailure::unreachable;
    case grpc::StatusCode::UNAUTHENTICATED: return ServerFailure::deviceRevoked;
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return ServerFailure::rateLimited;
    default: return ServerFailure::other;
    }
}

CloudError errorOf(const grpc::Status& status, const grpc::ClientContext& context, const std::string& address) {
    const std::string detail = status.error_message();
    switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return CloudError(ErrorCode::networkFailure, "The server at " + address + " did not answer in time.");
    case grpc::StatusCode::CANCELLED: return CloudError(ErrorCode::operationCancelled, "cancelled");
    case grpc::StatusCode::RESOURCE_EXHAUSTED: {
        const auto wait = retryAfter(context);
        // Without the server's retry-after it is the link's own bound: a message too large.
        if (!wait) return CloudError(ErrorCode::limitExceeded, "The request is larger than the server takes: " + detail);
        CloudError error = cloudErrorFor(ServerFailure::rateLimited, address, detail);
        error.retryAfterSeconds = wait;
        return error;
    }
    default: return cloudErrorFor(classify(status), address, detail);
    }
}

bool isPassing(const grpc::Status& status) {
    return status.error_code() == grpc::StatusCode::UNAVAILABLE ||
           status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED;
}

bool carriesOnlyUTF8(const google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const auto* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_STRING) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    if (!platform::isValidUTF8(reflection->GetRepeatedString(message, field, i))) return false;
            } else if (!platform::isValidUTF8(reflection->GetString(message, field))) {
                return false;
            }
        } else if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    if (!carriesOnlyUTF8(reflection->GetRepeatedMessage(message, field, i))) return false;
            } else if (!carriesOnlyUTF8(reflection->GetMessage(message, field))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace vt::cloud::remote
