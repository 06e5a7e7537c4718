// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/Value.h"

#include <cmath>

namespace vt {

// Gives typed read access to the stored variant. A type mismatch shows as an empty optional from
// the scalar accessors and as a null pointer from the others, whose results point into this value
// and last only while it lives and keeps its content. Map lookup builds on asMap through find,
// which the subscript operator wraps.
std::optional<bool> Value::asBool() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (const auto* d = std::get_if<double>(&v_)) {
        // Truncates toward zero; NaN and values outside int64 have no integer.
        // 2^63 is exactly representable, so the upper bound is exclusive.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(*d) || *d >= limit || *d < -limit) return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    // Integers beyond 2^53 may be rounded: 2^53 + 1 becomes 2^53.
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

const std::string* Value::asString() const { return std::get_if<std::string>(&v_); }

const Bytes* Value::asBytes() const { return std::get_if<Bytes>(&v_); }

std::optional<Date> Value::asDate() const {
    if (const auto* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}

const Value::Array* Value::asArray() const { return std::get_if<Array>(&v_); }
const Value::Map* Value::asMap() const { return std::get_if<Map>(&v_); }
Value::Array* Value::asArray() { return std::get_if<Array>(&v_); }
Value::Map* Value::asMap() { return std::get_if<Map>(&v_); }

const Value* Value::find(const std::string& key) const {
    const Map* map = asMap();
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

const Value& Value::operator[](const std::string& key) const {
    // One shared null stands for every missing member, so a chain such as v["a"]["b"] is valid
    // even when "a" is absent, and a lookup never inserts a key.
    static const Value null;
    const Value* found = find(key);
    return found ? *found : null;
}

std::string Value::stringOr(std::string fallback) const {
    const std::string* s = asString();
    return s ? *s : std::move(fallback);
}

}  // namespace vt
