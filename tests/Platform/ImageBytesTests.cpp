// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageBytes.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::platform {
namespace {

// A folder of small photos is read file after file while thumbnails render on every core;
// unmapping each file would stop all those cores for a TLB flush.
TEST(ImageBytes, ASmallFileIsReadAndALargeOneMapped) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::size_t size;
        bool mapped;
    };
    for (const Case& c : {Case{"photo-47k.jpg", 47 * 1024, false}, Case{"photo-256k.jpg", 256 * 1024, false},
                          Case{"photo-2m.jpg", 2 * 1024 * 1024, true}}) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
        test::writeFile(dir.path() / c.name, content);

        auto bytes = ImageBytes::mapFile(dir.path() / c.name);
        ASSERT_TRUE(bytes);
        EXPECT_EQ((*bytes)->isMapped(), c.mapped);
        ASSERT_EQ((*bytes)->size(), content.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()), content);
    }
}

}  // namespace
}  // namespace vt::platform
