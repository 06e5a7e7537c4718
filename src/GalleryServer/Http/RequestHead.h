// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/Http/ServerLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::gallery::http {

struct HeaderField {
    std::string_view name;
    std::string_view value;
};

// One HTTP/1.x request head, read in place: the views point into the connection's buffer and
// hold while it is not touched. Only the decoded path and query parameters are copies. One
// object is reused for every request of a connection, so its vectors keep their room.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    int minorVersion = 1;
    std::vector<HeaderField> fields;
    std::string path;  // percent-decoded
    std::vector<std::pair<std::string, std::string>> parameters;  // decoded, '+' as space, in order
    std::uint64_t contentLength = 0;
    bool keepAlive = true;

    bool isHead() const { return method == "HEAD"; }
    // The first field of this name (any case); empty when there is none.
    std::string_view header(std::string_view name) const;
    // The last field of this name (any case); empty when there is none.
    std::string_view lastHeader(std::string_view name) const;
    // The first query parameter of this name.
    std::optional<std::string> parameter(std::string_view name) const;
};

// Where the head in `bytes` ends (just past its blank line), or npos while it is incomplete.
// `from` is how far an earlier call searched, so a head arriving a byte at a time is scanned once.
std::size_t findHeadEnd(std::string_view bytes, std::size_t from);

// Parses a whole head, as findHeadEnd delimits it, into `out`. 0 when it is good, else the
// status to answer with before closing: 400 malformed or not HTTP/1.x, 411 a chunked body (a length is
// required), 413 a body over the limit, 431 too many fields.
int parseRequestHead(std::string_view head, const ServerLimits& limits, RequestHead& out);

// %XX sequences (and '+' when `plusIsSpace`) decoded into `out`; false for a broken sequence
// or a decoded NUL.
bool percentDecode(std::string_view text, bool plusIsSpace, std::string& out);

}  // namespace vt::gallery::http
