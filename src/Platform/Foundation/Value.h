// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt {

using Date = std::chrono::system_clock::time_point;
using Bytes = std::vector<std::uint8_t>;

// The one variant for notification user info, user defaults and JSON-shaped records:
// null, bool, integer, double, string, bytes, date, array, map.
// Paths and URLs are stored as their string.
class Value {
public:
    using Array = std::vector<Value>;
    using Map = std::map<std::string, Value>;

    enum class Type { null, boolean, integer, real, string, bytes, date, array, map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const std::filesystem::path& p) : v_(p.string()) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Map m) : v_(std::move(m)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isInteger() const { return type() == Type::integer; }
    bool isDouble() const { return type() == Type::real; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::string; }
    bool isBytes() const { return type() == Type::bytes; }
    bool isDate() const { return type() == Type::date; }
    bool isArray() const { return type() == Type::array; }
    bool isMap() const { return type() == Type::map; }

    // Strict accessors: a value only when the stored type matches exactly
    // (numbers: integer and double convert to each other).
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    std::optional<double> asDouble() const;
    const std::string* asString() const;
    const Bytes* asBytes() const;
    std::optional<Date> asDate() const;
    const Array* asArray() const;
    const Map* asMap() const;
    Array* asArray();
    Map* asMap();

    // Map member lookup; null when this is not a map or has no such key.
    const Value* find(const std::string& key) const;
    const Value& operator[](const std::string& key) const;

    std::string stringOr(std::string fallback) const;

    bool operator==(const Value& other) const { return v_ == other.v_; }
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array, Map> v_;
};

using ValueMap = Value::Map;
using ValueArray = Value::Array;

}  // namespace vt
