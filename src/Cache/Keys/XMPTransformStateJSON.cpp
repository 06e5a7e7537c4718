// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/XMPTransformState.h"

#include "Cache/Keys/XMPTransformStateFields.h"
#include "Metadata/Model/JSONNumbers.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/SHA256.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vt {

namespace {

// Converts a develop state to a JSON object and back, and hashes that object into the suffix that
// tells an image's cached variants apart. Writing and reading walk the same field list, choose
// each conversion from the field's C++ type at compile time, and ignore the remaining fields after
// the first failure, so a caller gets a complete result or nothing. Because the suffix is computed
// from the JSON form plus the salt, changing a key, the way a value is written or the salt renames
// variants, and files stored under the old names are no longer found.
constexpr std::string_view keySalt = "vt-develop-4";

// Adds one field to the object; false when the value has no faithful JSON form.
template <class T>
bool encodeField(Value::Map& object, const char* key, const T& field) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        // Negative zero is written as zero: the two compare equal, so they must name one variant.
        auto number = jsonNumber(field);
        if (!number) return false;
        object.emplace(key, std::move(*number));
        return true;
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
        object.emplace(key, Value(field));
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!isValidUTF8(field)) return false;
        object.emplace(key, Value(field));
        return true;
    } else {
        // An absent optional adds no key and still counts as success. A new optional field
        // therefore leaves the suffix of every state that does not set it unchanged.
        if (!field) return true;
        return encodeField(object, key, *field);
    }
}

enum class Decoded { ok, wrongType };

template <class T>
Decoded decodeValue(const Value& v, T& out) {
    if constexpr (std::is_same_v<T, float>) {
        const auto f = floatFromJSON(v);
        if (!f) return Decoded::wrongType;
        out = *f;
    } else if constexpr (std::is_same_v<T, double>) {
        const auto d = doubleFromJSON(v);
        if (!d) return Decoded::wrongType;
        out = *d;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        const auto i = int64FromJSON(v);
        if (!i) return Decoded::wrongType;
        out = *i;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.isBool()) return Decoded::wrongType;
        out = *v.asBool();
    } else {
        static_assert(std::is_same_v<T, std::string>);
        if (!v.isString()) return Decoded::wrongType;
        out = *v.asString();
    }
    return Decoded::ok;
}

}  // namespace

std::optional<Value::Map> XMPTransformState::jsonObject() const {
    Value::Map object;
    bool encodable = true;
    detail::forEachField(*this, [&](const char* key, const auto& field) {
        // The walk cannot be stopped early, so after a failure the remaining calls do nothing and
        // the partly filled object is dropped below.
        if (encodable) encodable = encodeField(object, key, field);
    });
    if (!encodable) return std::nullopt;
    return object;
}

std::optional<XMPTransformState> XMPTransformState::fromJSON(const Value& json) {
    const Value::Map* object = json.asMap();
    if (!object) return std::nullopt;
    XMPTransformState state;
    bool readable = true;
    detail::forEachField(state, [&](const char* key, auto& field) {
        if (!readable) return;
        using T = std::decay_t<decltype(field)>;
        const Value* v = json.find(key);
        // Being required follows from the type alone: a plain float or bool must be present, an
        // optional may be missing. Adding another plain bool would make JSON stored without it
        // unreadable.
        constexpr bool required = std::is_same_v<T, float> || std::is_same_v<T, bool>;
        if constexpr (required) {
            // "rotation" and "hasCrop" must be there, with their type.
            readable = v && decodeValue(*v, field) == Decoded::ok;
        } else {
            if (!v || v->isNull()) return;  // missing means absent
            typename T::value_type value{};
            if (decodeValue(*v, value) != Decoded::ok) {
                readable = false;
                return;
            }
            field = std::move(value);
        }
    });
    if (!readable) return std::nullopt;
    return state;
}

std::string XMPTransformState::cacheKeySuffix() const {
    const auto object = jsonObject();
    if (!object) return "00000000";
    platform::JSONWriteOptions compactSorted;
    compactSorted.pretty = false;
    // Sorted keys make the hashed bytes independent of the order in which the fields are declared.
    compactSorted.sortedKeys = true;
    std::string bytes = platform::toJSON(Value(*object), compactSorted);
    bytes += keySalt;
    const platform::Digest256 digest = platform::SHA256::hash(bytes);
    // Four digest bytes at two hex digits each give the eight digits. With only 32 bits, two
    // states can share a suffix, so equal suffixes do not prove equal states.
    return platform::toHex(digest.data(), 4);
}

}  // namespace vt
