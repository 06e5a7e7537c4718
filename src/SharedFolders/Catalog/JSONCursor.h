// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// A pull reader over JSON text that hands values straight to the caller's structures. The
// catalogue of a large library runs to tens of megabytes and is read at every launch;
// building a generic value tree first costs several times the parse, so this reader walks
// the text once. It accepts exactly standard JSON; the first problem stops it with a
// message and the byte offset.
class JSONCursor {
public:
    explicit JSONCursor(std::string_view text) : text_(text) {}

    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }
    void fail(const std::string& what);

    // Object members: call beginObject, then nextMember until it answers false.
    bool beginObject();
    bool nextMember(std::string& key);
    bool beginArray();
    bool nextElement();

    bool peekNull();  // consumes a null and answers true, or leaves the text alone
    bool readString(std::string& out);
    bool readBool(bool& out);
    // An integer that fits in 64 bits (no fraction, no exponent).
    bool readInteger(std::int64_t& out);
    // Any value, checked and thrown away.
    bool skipValue();
    // Only white space left.
    bool atEnd();

    char peek();

private:
    void skipSpace();
    bool expect(char c);
    bool readHex4(std::uint32_t& out);
    bool skipNumber();
    bool expectWord(std::string_view word);

    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    // Per open container: no element read yet.
    bool first_ = false;
    std::optional<std::string> error_;
};

}  // namespace vt
