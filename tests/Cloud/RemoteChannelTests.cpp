// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/RemoteCall.h"

#include <grpc/grpc.h>
#include <grpcpp/channel.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt::cloud::remote {
namespace {

// When the last gRPC object of a process goes, gRPC shuts down on that thread and joins its own
// threads, one of which may be polling for up to ten seconds: the thread letting go of a back
// end would wait that long. The client keeps gRPC set up instead. A fresh process, so that
// nothing else holds gRPC.
bool grpcStaysSetUpAfterTheLastChannel() {
    auto channel = makeChannel({"unix:/nonexistent/vantrel-store.sock"});
    if (!channel) return false;
    channel->reset();
    return grpc_is_initialized() != 0;
}

TEST(RemoteChannel, LettingGoOfTheLastChannelDoesNotShutGrpcDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(grpcStaysSetUpAfterTheLastChannel() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vt::cloud::remote
