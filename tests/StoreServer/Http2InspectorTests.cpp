// SPDX-License-Identifier: GPL-3.0-or-later
// The front door's reading of relayed HTTP/2: a gRPC message over the largest size is refused
// from its prefix wherever frames and reads split it, padding is not taken for the message,
// nothing of the client's is dropped or changed, and resets go in only between frames.
#include "StoreServer/Server/Http2Inspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::storeserver {
namespace {

constexpr std::uint32_t largest = 8 << 20;
const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
    const auto n = payload.size();
    return std::string{char(n >> 16), char(n >> 8), char(n), char(type), char(flags)} + be32(stream) + payload;
}
std::string headers(std::uint32_t stream, std::uint8_t flags = 0x4) { return frame(0x1, flags, stream, "\x83\x86"); }
std::string data(std::uint32_t stream, const std::string& payload, std::uint8_t flags = 0) { return frame(0x0, flags, stream, payload); }
// Its padding looks like a prefix announcing 4 GB, so that padding read as data is refused.
std::string padded(std::uint32_t stream, const std::string& payload, int padding) {
    return frame(0x0, 0x8, stream, char(padding) + payload + std::string(padding, '\xff'));
}
std::string reset(std::uint32_t stream, std::uint32_t code) { return frame(0x3, 0, stream, be32(code)); }
std::string prefix(std::uint32_t length) { return '\0' + be32(length); }
std::string body(std::size_t n) { return std::string(n, 'b'); }

struct Passed {
    std::string toService;
    std::string toClient;  // the client's resets owed, as they could go at once
    bool sound = true;
};

// The client's bytes through an inspector whole, or one byte a read.
Passed passClient(const std::string& bytes, bool byteByByte, Http2Inspector::Limits limits = {largest}) {
    Http2Inspector inspector(limits);
    std::vector<char> out;
    Passed passed;
    if (byteByByte) {
        for (char c : bytes)
            if (!(passed.sound = inspector.fromClient(&c, 1, out))) break;
    } else {
        passed.sound = inspector.fromClient(bytes.data(), bytes.size(), out);
    }
    passed.toService.assign(out.begin(), out.end());
    out.clear();
    inspector.takeOwedToClient(out);
    passed.toClient.assign(out.begin(), out.end());
    return passed;
}

TEST(Http2Inspector, AMessageOverTheLargestSizeIsRefusedFromItsPrefixWhereverFramesSplitIt) {
    const std::string over = prefix(largest + 1);
    struct Case {
        const char* what;
        std::string frames;    // after the preface
        std::string expected;  // what the service gets after the preface
        std::vector<std::uint32_t> refused;
    };
    const std::string split1 = data(1, over.substr(0, 2)), split2 = data(1, over.substr(2) + "x");
    const std::string interleaved = headers(1) + headers(3) + data(1, over.substr(0, 3)) + data(3, prefix(10) + body(10));
    const std::vector<Case> cases = {
        {"messages within the bound, split between frames",
         headers(1) + data(1, prefix(100) + body(50)) + data(1, body(50) + prefix(largest)) + data(1, body(10)), "", {}},
        {"a prefix over it in one frame", headers(1) + data(1, over + "x") + data(1, body(10)),
         headers(1) + data(1, over + "x") + reset(1, 0x8) + data(1, body(10)), {1}},
        {"a prefix split between frames", headers(1) + split1 + split2, headers(1) + split1 + split2 + reset(1, 0x8), {1}},
        {"the second message of a stream", headers(1) + data(1, prefix(10) + body(10) + over),
         headers(1) + data(1, prefix(10) + body(10) + over) + reset(1, 0x8), {1}},
        {"padding is not the message", headers(1) + padded(1, prefix(10) + body(10), 5) + data(1, prefix(3) + body(3)), "", {}},
        {"a padded frame's prefix over it", headers(1) + padded(1, over, 3), headers(1) + padded(1, over, 3) + reset(1, 0x8), {1}},
        {"streams keep their own place", interleaved + data(1, over.substr(3)),
         interleaved + data(1, over.substr(3)) + reset(1, 0x8), {1}},
        {"the rest of a refused stream passes unread", headers(1) + data(1, over) + data(1, over) + data(1, body(5)),
         headers(1) + data(1, over) + reset(1, 0x8) + data(1, over) + data(1, body(5)), {1}},
        {"a stream its client reset is the service's to discard", headers(1) + reset(1, 0x8) + data(1, over), "", {}},
    };
    for (const auto& c : cases) {
        for (const bool byteByByte : {false, true}) {
            const Passed passed = passClient(preface + c.frames, byteByByte);
            const std::string why = std::string(c.what) + (byteByByte ? ", a byte a read" : "");
            EXPECT_TRUE(passed.sound) << why;
            EXPECT_EQ(passed.toService, preface + (c.expected.empty() ? c.frames : c.expected)) << why;
            std::string toClient;
            for (std::uint32_t stream : c.refused) toClient += reset(stream, 0xb);
            EXPECT_EQ(passed.toClient, toClient) << why;
        }
    }
}

TEST(Http2Inspector, AConnectionTheServiceWouldNotTakeIsEnded) {
    Http2Inspector::Limits small{largest, 2, 100};
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"not HTTP/2", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a frame over the service's largest", preface + headers(1) + data(1, body(16385))},
        {"more streams than allowed at once", preface + headers(1) + headers(3) + headers(5)},
        {"a header block over the bound", preface + frame(0x1, 0, 1, body(60)) + frame(0x9, 0x4, 1, body(60))},
    };
    for (const auto& c : cases) EXPECT_FALSE(passClient(c.bytes, false, small).sound) << c.what;
    // Closed streams are forgotten: as many as the client likes, one after another.
    std::string oneByOne = preface;
    for (std::uint32_t stream = 1; stream < 40; stream += 2) oneByOne += headers(stream) + reset(stream, 0x8);
    EXPECT_TRUE(passClient(oneByOne, false, small).sound);
}

TEST(Http2Inspector, TheServicesSettingsAndFramesDecideWhatAndWhere) {
    Http2Inspector inspector({largest});
    std::vector<char> out;
    // Frames up to the size the service announced are taken.
    const std::string settings = frame(0x4, 0, 0, std::string("\x00\x05", 2) + be32(32768));
    ASSERT_TRUE(inspector.fromService(settings.data(), settings.size(), out));
    const std::string big = preface + headers(1) + data(1, prefix(20000) + body(19995));
    ASSERT_TRUE(inspector.fromClient(big.data(), big.size(), out));

    // The client's reset waits while the service is inside a frame, and goes right after it.
    const std::string answer = data(1, body(10));
    out.clear();
    ASSERT_TRUE(inspector.fromService(answer.data(), 13, out));
    const std::string over = headers(3) + data(3, prefix(largest + 1));
    ASSERT_TRUE(inspector.fromClient(over.data(), over.size(), out));
    out.clear();
    EXPECT_FALSE(inspector.takeOwedToClient(out));
    const std::string rest = answer.substr(13) + headers(1);
    ASSERT_TRUE(inspector.fromService(rest.data(), rest.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), answer.substr(13) + reset(3, 0xb) + headers(1));
    EXPECT_EQ(inspector.refusedStreams(), 1u);
    // A stream both sides ended is forgotten.
    const std::string end = data(1, "", 0x1);
    ASSERT_TRUE(inspector.fromClient(end.data(), end.size(), out));
    const std::string trailers = headers(1, 0x5);
    ASSERT_TRUE(inspector.fromService(trailers.data(), trailers.size(), out));
    EXPECT_EQ(inspector.openStreams(), 0u);
}

}  // namespace
}  // namespace vt::storeserver
