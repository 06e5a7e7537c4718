// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery server's request-head parser on its own: what it accepts, what it decodes, and
// the status it refuses each broken or unwanted head with.
#include "GalleryServer/Http/RequestHead.h"

#include <gtest/gtest.h>

namespace vt::gallery::http {
namespace {

using namespace std::string_literals;

// One row of the table. Trailing members may be left out and take their defaults. A null path or g
// means "not checked", but keepAlive and contentLength are compared on every accepted row, so
// their defaults are expectations too. An empty g differs from a null one: the parameter must be
// present with no value.
struct HeadCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can carry a NUL byte inside the
    // head; that row needs the s suffix to keep its full length.
    std::string head;
    int status;                   // 0: accepted
    const char* path = nullptr;   // checked when set
    const char* g = nullptr;      // the "g" parameter, when set
    bool keepAlive = true;
    std::uint64_t contentLength = 0;
};

// Builds a complete head with exactly count fields, closed by the blank line, to test both sides
// of the field limit: 64 passes, 65 gives 431.
std::string manyFields(int count) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < count; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
    return head + "\r\n";
}

TEST(RequestHeadTest, ParsesDecodesAndRefusesAsTheTableSays) {
    // In the query both %20 and '+' become spaces, so "A%20B+C" reads "A B C", while '+' in the
    // path stays. Escaped dots are decoded but not resolved, so users of the path must expect
    // "..". Chunked bodies get 411 even beside a length. A length of 65537 is one over the limit
    // and gets 413, but the 23-digit one doesn't fit 64 bits and counts as malformed, 400.
    const HeadCase cases[] = {
        {"a page address", "GET /gallery/?g=A%20B+C&env=development HTTP/1.1\r\nHost: x\r\n\r\n", 0, "/gallery/", "A B C"},
        {"no Host on HTTP/1.1 is let through", "GET /gallery/ HTTP/1.1\r\n\r\n", 0, "/gallery/"},
        {"the path keeps '+' and decodes dots", "GET /gallery/asset/%2E%2E/a+b HTTP/1.1\r\n\r\n", 0, "/gallery/asset/../a+b"},
        {"a parameter without a value", "GET /gallery/?g HTTP/1.1\r\n\r\n", 0, "/gallery/", ""},
        {"the first of repeated parameters", "GET /gallery/?g=1&&g=2 HTTP/1.1\r\n\r\n", 0, "/gallery/", "1"},
        {"bare LF line ends", "GET /x HTTP/1.1\nHost: x\n\n", 0, "/x"},
        {"a CRLF before the request line", "\r\nGET /x HTTP/1.1\r\n\r\n", 0, "/x"},
        {"HTTP/1.0 closes", "GET /x HTTP/1.0\r\n\r\n", 0, "/x", nullptr, false},
        {"HTTP/1.0 asking to stay", "GET /x HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, "/x", nullptr, true},
        {"Connection: close", "GET /x HTTP/1.1\r\nConnection: foo, Close\r\n\r\n", 0, "/x", nullptr, false},
        {"a body at the limit", "GET /x HTTP/1.1\r\nContent-Length: 65536\r\n\r\n", 0, "/x", nullptr, true, 65536},
        {"the same length twice", "GET /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0, "/x", nullptr, true, 5},

        {"a broken escape", "GET /%zz HTTP/1.1\r\n\r\n", 400},
        {"a cut escape", "GET /gallery/?g=%4 HTTP/1.1\r\n\r\n", 400},
        {"an escaped NUL", "GET /a%00b HTTP/1.1\r\n\r\n", 400},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"a version with more", "GET / HTTP/1.1 x\r\n\r\n", 400},
        {"another major version", "GET / HTTP/2.0\r\n\r\n", 400},
        {"a method that is no token", "G(T / HTTP/1.1\r\n\r\n", 400},
        {"an absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        {"a control byte in the target", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), 400},
        {"only blank lines", "\r\n\r\n", 400},
        {"a folded field", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"a field without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"a NUL in a value", "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, 400},
        {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"a signed length", "GET / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", 400},
        {"two different lengths", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"chunked beside a length", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"a body over the limit", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413},
        {"a huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"fields at the limit", manyFields(64), 0, "/"},
        {"too many fields", manyFields(65), 431},
    };
    // The rows at 65536 bytes and 64 fields rely on these defaults; changing a default means
    // changing those rows.
    const ServerLimits limits;
    // Each parse must therefore reset what the last one left: the row after "Connection: close"
    // expects keepAlive to be true again, and the 64-field row expects length 0 after a run of
    // refusals.
    RequestHead head;  // reused, as a connection does
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRequestHead(c.head, limits, head), c.status);
        // After a refusal the contents of head are not looked at.
        if (c.status != 0) continue;
        if (c.path) {
            EXPECT_EQ(head.path, c.path);
        }
        if (c.g) {
            // Compared as an optional, so a missing parameter can't pass for an empty one.
            EXPECT_EQ(head.parameter("g"), std::optional<std::string>(c.g));
        }
        EXPECT_EQ(head.keepAlive, c.keepAlive);
        EXPECT_EQ(head.contentLength, c.contentLength);
    }
}

TEST(RequestHeadTest, FieldsAreFoundInAnyCaseAndViewTheHead) {
    // Kept in a named string because the header values point into it and are read after the parse.
    const std::string text = "HEAD /gallery/gallery.css HTTP/1.1\r\nif-none-match:  \"abc\" \r\nHost: x\r\n\r\n";
    RequestHead head;
    ASSERT_EQ(parseRequestHead(text, ServerLimits{}, head), 0);
    EXPECT_TRUE(head.isHead());
    // The spaces around the value are trimmed, but the quotes belong to the ETag and stay.
    EXPECT_EQ(head.header("If-None-Match"), "\"abc\"");
    EXPECT_EQ(head.header("Accept"), "");
    // Together with the next check this shows that the value lies inside the caller's buffer
    // instead of in a copy, so the buffer must outlive its use.
    EXPECT_GE(head.header("Host").data(), text.data());
    EXPECT_LT(head.header("Host").data(), text.data() + text.size());
}

// A head that arrives a byte at a time is found exactly when its blank line is complete,
// whichever line end it uses, with each call searching on from where the last stopped.
TEST(RequestHeadTest, TheHeadsEndIsFoundAsTheBytesArrive) {
    for (const std::string& text : {std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\nNEXT"), std::string("GET / HTTP/1.1\nHost: x\n\nNEXT")}) {
        // The offset just past the blank line, leaving out the four bytes of "NEXT": 27 of 31 with
        // CRLF, 24 of 28 with bare LF.
        const std::size_t expected = text.size() - 4;
        // The blank line can straddle this offset. In the CRLF text the closing sequence starts at
        // byte 23, yet the last call is told that 26 bytes were searched, so findHeadEnd has to
        // look back a little.
        std::size_t searched = 0;
        std::size_t found = std::string_view::npos;
        for (std::size_t size = 1; size <= text.size() && found == std::string_view::npos; ++size) {
            found = findHeadEnd(std::string_view(text).substr(0, size), searched);
            searched = size;
            if (found != std::string_view::npos) {
                // Found in the very call that brings the last byte of the blank line, neither
                // sooner nor later.
                EXPECT_EQ(size, expected);
            }
        }
        // Also fails if the loop ran out without finding an end.
        EXPECT_EQ(found, expected);
    }
    // The line end of the last field alone doesn't finish a head.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nHost: x\r\n", 0), std::string_view::npos);
}

}  // namespace
}  // namespace vt::gallery::http
