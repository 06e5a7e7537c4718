// SPDX-License-Identifier: GPL-3.0-or-later
// A photo the tool cannot draw (a truncated file) goes up without a preview; the run says so
// and ends instead of waiting for a preview that will never come.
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

}  // namespace
}  // namespace vt::test
