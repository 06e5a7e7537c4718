// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the client's calls are made: the channel, each call's metadata and deadline, and what a
// failed call means. Only the files of this folder include it (it brings in gRPC).

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Remote/ServerConnection.h"
#include "Cloud/Remote/ServerFailure.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <google/protobuf/message.h>

#include <chrono>
#include <memory>

namespace vt::cloud::remote {

// The largest message either side sends; assets travel in chunks far below it.
inline constexpr int largestMessageBytes = 64 * 1024 * 1024;

// The channel to the server: TLS with the connection's authority (or the system's), or a
// Unix socket. invalidArguments when the authority file cannot be read.
CloudResult<std::shared_ptr<grpc::Channel>> makeChannel(const ServerConnection& connection);

// Sets the call's deadline and, unless it is the enrolment, the token and environment.
void prepare(grpc::ClientContext& context, const ServerConnection& connection, std::chrono::milliseconds deadline);

// Which failure a status stands for.
ServerFailure classify(const grpc::Status& status);
// The error callers get for a failed call: the link's failures as networkUnavailable,
// networkFailure (deadline) or operationCancelled, a refused token as notAuthenticated, the
// server's bounds as requestRateLimited with its retry-after, a message over the largest size
// as limitExceeded.
CloudError errorOf(const grpc::Status& status, const grpc::ClientContext& context, const std::string& address);
// True for failures worth trying again on the same call (the link broke or timed out).
bool isPassing(const grpc::Status& status);

// Whether every text of the message is well-formed UTF-8: the protocol's texts can carry
// nothing else, so a name that is not is refused here (invalidArguments), as a store refuses it.
bool carriesOnlyUTF8(const google::protobuf::Message& message);

}  // namespace vt::cloud::remote
