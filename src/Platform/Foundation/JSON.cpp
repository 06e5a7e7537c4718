// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/JSON.h"

#include "Platform/Foundation/ISO8601.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vt::platform {

namespace {

// ---------------------------------------------------------------------------------------
// Writing

constexpr double largestExactInteger = 9007199254740992.0;  // 2^53

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is malformed
// (stray continuation byte, truncated, overlong, surrogate or beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    // Bytes are compared unsigned, since plain char may be signed and would make every byte from
    // 0x80 up negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char min2 = 0x80, max2 = 0xBF;  // valid range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) min2 = 0xA0;  // overlong
        if (lead == 0xED) max2 = 0x9F;  // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) min2 = 0x90;  // overlong
        if (lead == 0xF4) max2 = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the text.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < min2 || byte(i + 1) > max2) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// Appends one Value recursively to a single string. Containers call write again for their
// elements, and depth serves only the indentation. The options are held by reference and must
// outlive the writer.
class Writer {
public:
    explicit Writer(const JSONWriteOptions& options) : options_(options) {}

    // Moves the text out, so it is meant to be called once, after the writing is done.
    std::string take() { return std::move(out_); }

    void write(const Value& value, int depth) {
        // Each accessor is dereferenced without a check because the case has already established
        // the type.
        switch (value.type()) {
        case Value::Type::null: out_ += "null"; break;
        case Value::Type::boolean: out_ += *value.asBool() ? "true" : "false"; break;
        case Value::Type::integer: writeInteger(*value.asInt()); break;
        case Value::Type::real: writeDouble(*value.asDouble()); break;
        case Value::Type::string: writeString(*value.asString()); break;
        case Value::Type::bytes: {
            const Bytes& bytes = *value.asBytes();
            writeString(base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
            break;
        }
        // Written with milliseconds; anything finer is lost in the text.
        case Value::Type::date: writeString(formatISO8601(*value.asDate(), true)); break;
        case Value::Type::array: writeArray(*value.asArray(), depth); break;
        case Value::Type::map: writeMap(*value.asMap(), depth); break;
        }
    }

private:
    void writeInteger(std::int64_t v) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, result.ptr);
    }

    void writeDouble(double d) {
        if (!std::isfinite(d)) {
            out_ += "null";  // JSON has no NaN or infinity
            return;
        }
        // Up to 2^53 an integral double converts to int64 exactly, so 3.0 prints as "3". Parsing
        // that text gives an integer Value, not a double.
        if (d == std::trunc(d) && std::fabs(d) <= largestExactInteger) {
            // The integer cast drops the sign of negative zero, so it is written by hand and gives
            // "-0".
            if (d == 0 && std::signbit(d)) out_ += '-';
            writeInteger(static_cast<std::int64_t>(d));
            return;
        }
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest round trip
        out_.append(buffer, result.ptr);
    }

    void writeString(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(s, i);
                // A malformed sequence costs one replacement per byte, as reading resumes at the
                // very next one: E2 82 at the end of the text gives two U+FFFD.
                if (length == 0) {
                    out_ += "\xEF\xBF\xBD";  // U+FFFD keeps the output valid JSON
                    ++i;
                } else {
                    out_.append(s.substr(i, length));
                    i += length;
                }
                continue;
            }
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += options_.escapeSlashes ? "\\/" : "/"; break;
            case '\n': out_ += "\\n"; break;
            case '\t': out_ += "\\t"; break;
            case '\r': out_ += "\\r"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default:
                if (c < 0x20) {
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0x0F];
                } else {
                    out_ += static_cast<char>(c);
                }
            }
            ++i;
        }
        out_ += '"';
    }

    void newline(int depth) {
        // Compact output leaves here, which lets arrays and maps use the same code for both
        // layouts.
        if (!options_.pretty) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const Value::Array& array, int depth) {
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& element : array) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            write(element, depth + 1);
        }
        // Back at the container's own depth, so the closing bracket lines up with the line that
        // opened it.
        newline(depth);
        out_ += ']';
    }

    // std::map keeps its keys in byte order, which is the sorted order written; the
    // `sortedKeys` option has no other order to offer.
    void writeMap(const Value::Map& map, int depth) {
        if (map.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, element] : map) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            writeString(key);
            out_ += options_.pretty ? " : " : ":";
            write(element, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    const JSONWriteOptions& options_;
    std::string out_;
};

// ---------------------------------------------------------------------------------------
// Reading

constexpr std::size_t maxNestingDepth = 512;

using json = nlohmann::json;

// Builds a Value straight from the parser's events, without an intermediate json tree.
class ValueBuilder : public nlohmann::json_sax<json> {
public:
    bool null() override { return add(Value()); }
    bool boolean(bool v) override { return add(Value(v)); }
    bool number_integer(number_integer_t v) override { return add(Value(static_cast<std::int64_t>(v))); }
    bool number_unsigned(number_unsigned_t v) override {
        // Larger integers do not fit int64 and turn into doubles, which may round them:
        // 9223372036854775807 stays an integer, one more does not.
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return add(Value(static_cast<std::int64_t>(v)));
        return add(Value(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t& text) override {
        // Read the token again in the C locale, whatever the process locale is.
        double d = v;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), d);
        // If the second reading fails, for example out of range, the parser's own value stands.
        if (result.ec != std::errc() || !std::isfinite(d)) d = v;
        return add(Value(d));
    }
    bool string(string_t& v) override { return add(Value(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value(Value::Map{})); }
    bool key(string_t& k) override {
        // The key waits in the map's frame until its value is complete. A nested container gets a
        // frame of its own, so the key is still there when that container closes.
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Value::Array{})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
        std::string_view what = ex.what();
        if (!what.empty() && what.front() == '[') {
            const auto end = what.find("] ");
            if (end != std::string_view::npos) what.remove_prefix(end + 2);
        }
        // Returning false stops the parser; the message is picked up afterwards through error().
        return fail(std::string(what));
    }

    Value& root() { return root_; }
    const std::string& error() const { return error_; }

private:
    // A container still being filled and, for maps, the key its next value goes under. Arrays
    // leave the key empty.
    struct Frame {
        Value container;
        std::string key;
    };

    bool fail(std::string message) {
        // The first message wins, so a later report cannot hide the original cause.
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // Places a finished value: with no container open it is the root, otherwise it goes into the
    // innermost one, appended to an array or stored under the pending key of a map.
    bool add(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (Value::Array* array = stack_.back().container.asArray()) {
            array->push_back(std::move(v));
        } else {
            Frame& top = stack_.back();
            (*top.container.asMap())[top.key] = std::move(v);  // a repeated key keeps the last value
        }
        return true;
    }

    bool open(Value container) {
        // 512 containers may be open at once; the 513th ends the parse. This also bounds the
        // recursion when a parsed Value is written again.
        if (stack_.size() >= maxNestingDepth) return fail("nesting deeper than 512 levels");
        stack_.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() {
        // The container is moved out and its frame removed before add runs, so that add sees the
        // parent on top. For [[1]] the inner array lands in the outer one, and the outer one
        // becomes the root.
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return add(std::move(done));
    }

    std::vector<Frame> stack_;
    Value root_;
    std::string error_;
};

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Covers '=' as well, which is how the decoder rejects padding in the wrong place.
    return -1;
}

}  // namespace

std::string toJSON(const Value& value, const JSONWriteOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

Result<Value> parseJSON(std::string_view text) {
    ValueBuilder builder;
    bool ok = false;
    // Exceptions thrown during the parse are turned into the same kind of Error as ordinary syntax
    // errors.
    try {
        ok = json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } catch (const std::exception& e) {
        return Error{EINVAL, std::string("Invalid JSON: ") + e.what()};
    }
    if (!ok) {
        const std::string& reason = builder.error();
        return Error{EINVAL, "Invalid JSON: " + (reason.empty() ? std::string("parse error") : reason)};
    }
    // root() returns a reference, so without the move the whole tree would be copied out of the
    // local builder.
    return std::move(builder.root());
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four groups of six from the top: "Man" is 0x4D616E,
        // which gives 19, 22, 5, 46 and so "TWFu".
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += base64Alphabet[n >> 18 & 63];
        out += base64Alphabet[n >> 12 & 63];
        out += base64Alphabet[n >> 6 & 63];
        out += base64Alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills two characters, the second padded with zero bits: "M" becomes
    // "TQ==". Two leftover bytes fill three: "Ma" becomes "TWE=".
    if (rest == 1) {
        const std::uint32_t n = at(i) << 16;
        out += base64Alphabet[n >> 18 & 63];
        out += base64Alphabet[n >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
        out += base64Alphabet[n >> 18 & 63];
        out += base64Alphabet[n >> 12 & 63];
        out += base64Alphabet[n >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Padding is required, so "TQ" is refused. Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Padding counts only at the end of the last group; an '=' elsewhere, as in "TQ==TWFu",
        // reaches base64Value and fails.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded places count as zero, so n is a full 24 bits and the shifts below stay the
            // same. "TQ==" gives 0x4D0000, of which only the top byte is kept.
            const int v = k >= 4 - padding ? 0 : base64Value(text[i + static_cast<std::size_t>(k)]);
            if (v < 0) return std::nullopt;
            n = n << 6 | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        if (padding < 2) out += static_cast<char>(n >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace vt::platform
