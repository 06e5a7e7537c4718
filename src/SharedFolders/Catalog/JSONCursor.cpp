// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/JSONCursor.h"

#include <charconv>

namespace vt {

namespace {

// Pulls values from JSON text by moving one offset, at_, forward. After beginObject or beginArray
// the caller alternates nextMember or nextElement with reading exactly one value, until the answer
// is false; failed() then tells an error from a closed container. Methods that find a problem
// record it through fail(), which keeps the first message. The depth limit also bounds the
// recursion in skipValue().
constexpr int maxDepth = 512;

// Expects a code point up to U+10FFFF with surrogates already combined, as readString() ensures.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

}  // namespace

// Later calls change nothing, so a caller may add a general message after a precise one: for
// "tru", readBool() leaves "expected true" in place.
void JSONCursor::fail(const std::string& what) {
    if (!error_) error_ = what + " (at byte " + std::to_string(at_) + ")";
}

void JSONCursor::skipSpace() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
        ++at_;
    }
}

// Skips white space but does not consume the character. '\0' stands for the end of the text and
// equally for a NUL byte in it; atEnd() tells the two apart.
char JSONCursor::peek() {
    skipSpace();
    return at_ < text_.size() ? text_[at_] : '\0';
}

bool JSONCursor::expect(char c) {
    if (failed()) return false;
    if (peek() != c) {
        fail(std::string("expected '") + c + "'");
        return false;
    }
    ++at_;
    return true;
}

bool JSONCursor::beginObject() {
    if (!expect('{')) return false;
    // Counted up here and down again when nextMember() meets the closing brace, so depth_ is the
    // number of containers now open.
    if (++depth_ > maxDepth) {
        fail("nested too deeply");
        return false;
    }
    first_ = true;
    return true;
}

// False means either the closing brace or an error. On true, the key and colon are consumed and
// the value must be read before the next call.
bool JSONCursor::nextMember(std::string& key) {
    if (failed()) return false;
    const char c = peek();
    if (c == '}') {
        ++at_;
        --depth_;
        // The container just closed was itself an element of its parent, so the parent is past its
        // first element. That is why one flag serves all levels without a stack.
        first_ = false;
        return false;
    }
    // A comma is required before every member but the first. In {"a":1,} the comma is taken, then
    // readString() fails on the brace.
    if (!first_ && !expect(',')) return false;
    first_ = false;
    if (!readString(key)) return false;
    return expect(':');
}

bool JSONCursor::beginArray() {
    if (!expect('[')) return false;
    if (++depth_ > maxDepth) {
        fail("nested too deeply");
        return false;
    }
    first_ = true;
    return true;
}

bool JSONCursor::nextElement() {
    if (failed()) return false;
    if (peek() == ']') {
        ++at_;
        --depth_;
        first_ = false;
        return false;
    }
    // For [1,] this takes the comma and answers true; the error comes when the caller tries to
    // read a value at the bracket.
    if (!first_ && !expect(',')) return false;
    first_ = false;
    return true;
}

// An "n" that does not begin "null" is an error, not just a false answer.
bool JSONCursor::peekNull() {
    if (peek() != 'n') return false;
    return expectWord("null");
}

bool JSONCursor::expectWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
        fail("expected " + std::string(word));
        return false;
    }
    at_ += word.size();
    return true;
}

// Sets no error itself; readString() reports it, with different messages for a bad escape and a
// bad pair.
bool JSONCursor::readHex4(std::uint32_t& out) {
    if (at_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[at_++];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
    }
    return true;
}

// Replaces the content of out and appends as it goes, so after a failure out may hold part of the
// string.
bool JSONCursor::readString(std::string& out) {
    if (!expect('"')) return false;
    out.clear();
    for (;;) {
        // Copy the plain run up to the next quote, backslash or control character at once.
        std::size_t run = at_;
        while (run < text_.size()) {
            // Unsigned, because bytes from 0x80 up could be negative as char and would pass for
            // control characters.
            const auto c = static_cast<unsigned char>(text_[run]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++run;
        }
        out.append(text_.data() + at_, run - at_);
        at_ = run;
        if (at_ >= text_.size()) {
            fail("unterminated string");
            return false;
        }
        const char c = text_[at_++];
        if (c == '"') return true;
        if (c != '\\') {
            fail("control character in a string");
            return false;
        }
        // The text ends right after a backslash; the break leads to the error below the loop.
        if (at_ >= text_.size()) break;
        const char e = text_[at_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!readHex4(code)) {
                    fail("bad \\u escape");
                    return false;
                }
                if (code >= 0xd800 && code <= 0xdbff) {
                    std::uint32_t low = 0;
                    if (text_.substr(at_, 2) != "\\u" || (at_ += 2, !readHex4(low)) || low < 0xdc00 || low > 0xdfff) {
                        fail("unpaired surrogate");
                        return false;
                    }
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                } else if (code >= 0xdc00 && code <= 0xdfff) {
                    fail("unpaired surrogate");
                    return false;
                }
                appendUTF8(out, code);
                break;
            }
            default: fail("bad escape"); return false;
        }
    }
    fail("unterminated string");
    return false;
}

bool JSONCursor::readBool(bool& out) {
    const char c = peek();
    if (c == 't' && expectWord("true")) {
        out = true;
        return true;
    }
    if (c == 'f' && expectWord("false")) {
        out = false;
        return true;
    }
    fail("expected a boolean");
    return false;
}

bool JSONCursor::readInteger(std::int64_t& out) {
    // Called only to skip white space, so that start lies on the number itself.
    peek();
    const std::size_t start = at_;
    if (!skipNumber()) return false;
    const std::string_view number = text_.substr(start, at_ - start);
    if (number.find_first_of(".eE") != std::string_view::npos) {
        // Goes back so that the reported offset is the number's first byte. Both 1.0 and 1e3 end
        // here, though their values are whole.
        at_ = start;
        fail("expected an integer");
        return false;
    }
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    if (ec != std::errc() || end != number.data() + number.size()) {
        at_ = start;
        fail("integer out of range");
        return false;
    }
    return true;
}

// Checks the grammar without computing a value, starting exactly at at_ with no white space
// skipped.
bool JSONCursor::skipNumber() {
    const std::size_t start = at_;
    auto digits = [&] {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // A leading zero stands alone: "012" ends after the 0, and the 1 trips whatever is expected
    // next.
    if (at_ < text_.size() && text_[at_] == '0') ++at_;
    else if (!digits()) {
        at_ = start;
        fail("expected a number");
        return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        if (!digits()) {
            fail("bad number");
            return false;
        }
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (!digits()) {
            fail("bad number");
            return false;
        }
    }
    return true;
}

// Nested values recurse, one call per level. The loops end on false for a closing bracket and for
// an error alike, hence the failed() check after them.
bool JSONCursor::skipValue() {
    std::string scratch;
    switch (peek()) {
        case '{': {
            if (!beginObject()) return false;
            while (nextMember(scratch))
                if (!skipValue()) return false;
            return !failed();
        }
        case '[': {
            if (!beginArray()) return false;
            while (nextElement())
                if (!skipValue()) return false;
            return !failed();
        }
        case '"': return readString(scratch);
        case 't': case 'f': {
            bool ignored;
            return readBool(ignored);
        }
        case 'n': return expectWord("null");
        default: return skipNumber();
    }
}

bool JSONCursor::atEnd() {
    if (failed()) return false;
    // The offset test catches a NUL byte, which peek() reports just like the end.
    if (peek() != '\0' || at_ < text_.size()) {
        fail("text after the value");
        return false;
    }
    return true;
}

}  // namespace vt
