// SPDX-License-Identifier: GPL-3.0-or-later
// A photo the tool cannot draw (a truncated file) goes up without a preview; the run says so
// and ends instead of waiting for a preview that will never come. A photo the server refuses
// keeps the run waiting, and the run names it with the server's reason when it gives up.
#include "ServerAccount.h"
#include "ToolMachine.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

TEST(UnsendablePhoto, ATruncatedPhotoIsNamedAndTheRunEnds) {
    TempDir dir;
    Machine a{dir / "a", dir / "account"};
    const fs::path photos = dir / "a" / "Photos";
    const std::string whole = readFile(fixturesDir() / "pillow-9.4.0" / "xmp_test.jpg");
    writeFile(photos / "whole.jpg", whole);
    writeFile(photos / "truncated.jpg", whole.substr(0, 5000));
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photos.string()}), 0);
    std::string log;
    EXPECT_EQ(a.run({"run", "--until-idle", "--timeout", "30"}, &log), 0) << log;
    EXPECT_NE(log.find("truncated.jpg — no bytes prepared, sending the metadata alone (thumbnail: the cache could not"),
              std::string::npos)
        << log;
}

TEST(UnsendablePhoto, APhotoTheServerRefusesIsNamedWithWhyWhenTheRunGivesUp) {
    TempDir dir;
    storeserver::ServerLimits limits;
    // Room for no preview at all: every photo record that carries one is refused.
    limits.blob_bytes_per_user = 100;
    ServerAccountWithEmbedded server(limits);
    ASSERT_TRUE(server.ready());
    Machine a{dir / "a", dir / "account", server.settings()};
    server.enrolDevice(dir / "a", "alice");
    const fs::path photos = dir / "a" / "Photos";
    writeFile(photos / "refused.jpg", readFile(fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg"));
    ASSERT_EQ(a.run({"enable"}), 0);
    ASSERT_EQ(a.run({"enrol", photos.string()}), 0);
    std::string log;
    EXPECT_EQ(a.run({"run", "--until-idle", "--timeout", "15"}, &log), 2) << log;
    // Once the run has started, what it says goes to its own log.
    log = readFile(dir / "a" / "data" / "Plumbrook" / "plumbrook-synctool.log");
    EXPECT_NE(log.find("1 photo still to send: refused.jpg (held back: Cloud storage full)"), std::string::npos) << log;
}

}  // namespace
}  // namespace vt::test
