// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;

// Checks which conversions Value allows between its stored types, and how lookups by name answer
// when the key or the map is not there.
TEST(ValueTests, AccessorsMatchTheStoredTypeAndConvertNumbers) {
    EXPECT_EQ(Value(3).asDouble(), 3.0);
    EXPECT_EQ(Value(2.9).asInt(), 2);
    EXPECT_EQ(Value(-2.9).asInt(), -2);
    EXPECT_EQ(Value(NAN).asInt(), std::nullopt);
    // 9.3e18 lies above the largest 64-bit integer, about 9.22e18, so there is no result. Exactly
    // -2^63 is still in range.
    EXPECT_EQ(Value(9.3e18).asInt(), std::nullopt);
    EXPECT_EQ(Value(-9223372036854775808.0).asInt(), INT64_MIN);
    EXPECT_EQ(Value(1).asBool(), std::nullopt);
    EXPECT_EQ(Value(true).asInt(), std::nullopt);
    EXPECT_EQ(Value("1").asInt(), std::nullopt);
    EXPECT_EQ(Value(5).asString(), nullptr);
    EXPECT_NE(Value(1), Value(1.0));
}

TEST(ValueTests, MapLookup) {
    const Value map(ValueMap{{"name", "Zoë"}, {"n", 1}});
    EXPECT_EQ(map["name"].stringOr("?"), "Zoë");
    EXPECT_TRUE(map["missing"].isNull());
    EXPECT_EQ(map["n"].stringOr("?"), "?");
    EXPECT_EQ(map.find("missing"), nullptr);
    // Indexing something that is not a map gives null instead of failing.
    EXPECT_TRUE(Value(ValueArray{1})["name"].isNull());
}
