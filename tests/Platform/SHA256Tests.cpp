// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/SHA256.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::platform;

// Checks the SHA-256 wrapper in its three forms, text at once, text in pieces and files, the
// latter two compared with the one-shot hash that the fixed digests here pin down. A mistake in
// the one-shot form therefore shows here first.
TEST(SHA256Tests, KnownVectors) {
    EXPECT_EQ(SHA256::hexHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256::hexHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(SHA256::hexHash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(SHA256Tests, IncrementalMatchesOneShotAndResetsAfterFinish) {
    SHA256 hasher;
    hasher.update("ab");
    hasher.update("c", 1);
    EXPECT_EQ(hasher.finish(), SHA256::hash("abc"));
    // The same hasher goes on after finish(); the digest of empty text proves that nothing of
    // "abc" was left in it.
    hasher.update("");
    EXPECT_EQ(hasher.finish(), SHA256::hash(""));
}

TEST(SHA256Tests, HashOfFileAndOfItsPrefix) {
    test::TempDir dir;
    std::string contents(200'000, '\0');
    // 31 is odd, so the bytes run through all 256 values, zero included, before the pattern
    // repeats.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 31);
    test::writeFile(dir / "f", contents);

    EXPECT_EQ(SHA256::hexHashOfFile(dir / "f").valueOr("error"), SHA256::hexHash(contents));
    EXPECT_EQ(SHA256::hexHashOfFile(dir / "f", 70'000).valueOr("error"),
              SHA256::hexHash(std::string_view(contents).substr(0, 70'000)));
    // A limit of 0 means no bytes, not the whole file.
    EXPECT_EQ(SHA256::hexHashOfFile(dir / "f", 0).valueOr("error"), SHA256::hexHash(""));

    auto missing = SHA256::hexHashOfFile(dir / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}
